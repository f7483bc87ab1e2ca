/*
 * Decodes a disk from either of two JSON shapes and formats its usage, free space, stored bytes
 * and retention. decodeDiskInfo picks readDaemonShape or readOlderShape, and diskInfoFromJson
 * wraps a raw JSON value for it. The formatters rely on storage_formatting for byte texts, clamped
 * subtraction and retention spans.
 */
#include "NvrAPI/DiskInfo.hpp"

#include "NvrAPI/StorageFormatting.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Text/DisplayFormat.hpp"

namespace nvr {

namespace {

DiskInfo readDaemonShape(const platform::JsonObjectReader& o) {
    DiskInfo disk;
    // The seven basic fields are required and the counts and times optional, so a daemon disk that
    // lacks only "segmentCount" still decodes.
    disk.id = o.required<std::string>("id");
    disk.label = o.required<std::string>("label");
    disk.mountPath = o.required<std::string>("mountPath");
    disk.capacityBytes = o.required<std::int64_t>("capacityBytes");
    disk.freeBytes = o.required<std::int64_t>("freeBytes");
    disk.isEnabled = o.required<bool>("isEnabled");
    disk.isAvailable = o.required<bool>("isAvailable");
    disk.segmentCount = o.optional<std::int64_t>("segmentCount");
    disk.eventCount = o.optional<std::int64_t>("eventCount");
    disk.bytesStored = o.optional<std::int64_t>("bytesStored");
    disk.oldestSegmentMs = o.optional<std::int64_t>("oldestSegmentMs");
    disk.newestSegmentMs = o.optional<std::int64_t>("newestSegmentMs");
    disk.unavailableReason = o.optional<std::string>("unavailableReason");
    return disk;
}

// The older NVR administration shape: every value may come as text, and none of them fails.
DiskInfo readOlderShape(const platform::JsonObjectReader& o) {
    DiskInfo disk;
    disk.id = o.lenientString("Id");
    disk.label = o.lenientString("Name");
    disk.mountPath = o.lenientString("Address");
    disk.capacityBytes = o.lenientInt64("Capacity");
    disk.freeBytes = o.lenientInt64("Available");
    disk.isEnabled = o.lenientBool("IsRecording");
    // The older shape has no availability field, so every such disk counts as available, and none
    // of the optional figures is set.
    disk.isAvailable = true;
    return disk;
}

} // namespace

DiskInfo decodeDiskInfo(const platform::JsonValueReader& value) {
    platform::JsonObjectReader o(value);
    // The shape is decided by "id" alone: a daemon disk with a broken field must fail, not be read
    // half-empty as an older disk.
    if (o.contains("id")) {
        return readDaemonShape(o);
    }
    // A payload with neither "id" nor "Id" fails naming "Id", the key of the older shape.
    if (!o.contains("Id")) {
        o.throwKeyNotFound("Id", "DiskInfo payload matches neither the daemon's shape nor the older NVR admin shape");
    }
    return readOlderShape(o);
}

DiskInfo diskInfoFromJson(const boost::json::value& json) {
    return decodeDiskInfo(platform::JsonValueReader(json));
}

std::int64_t DiskInfo::usedBytes() const noexcept {
    // Example: capacity 500 and free 600 give -100, which is clamped to 0.
    auto used = storage_formatting::saturatingSubtract(capacityBytes, freeBytes);
    return used > 0 ? used : 0;
}

std::string DiskInfo::formattedUsage() const {
    return storage_formatting::diskBytes(usedBytes()) + " / " + storage_formatting::diskBytes(capacityBytes);
}

std::string DiskInfo::formattedFree() const {
    return storage_formatting::diskBytes(freeBytes) + " free";
}

std::optional<std::string> DiskInfo::formattedBytesStored() const {
    if (!bytesStored) {
        return std::nullopt;
    }
    // Uses the all-unit byte formatter, not the disk formatter that formattedUsage uses.
    return storage_formatting::allUnitBytes(*bytesStored) + " stored";
}

std::optional<std::string> DiskInfo::formattedRetention() const {
    // An oldest time of 0 or less means the disk has not recorded; a newest time before the oldest
    // is rejected rather than shown as a negative span.
    if (!oldestSegmentMs || !newestSegmentMs || *oldestSegmentMs <= 0 || *newestSegmentMs < *oldestSegmentMs) {
        return std::nullopt;
    }
    return storage_formatting::retention(*oldestSegmentMs, *newestSegmentMs);
}

} // namespace nvr
