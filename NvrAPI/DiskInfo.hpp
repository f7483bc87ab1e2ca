#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// One disk of the Storage Server's status document. Decodes from the daemon's shape (lower-case keys,
// strict) or from the older NVR administration shape ("Id", "Name", ...; lenient).
struct DiskInfo {
    std::string id;
    std::string label;
    std::string mountPath;
    std::int64_t capacityBytes = 0;
    std::int64_t freeBytes = 0;
    // Recording is switched on for this disk.
    bool isEnabled = false;
    // The disk is present and usable.
    bool isAvailable = true;
    std::optional<std::int64_t> segmentCount;
    std::optional<std::int64_t> eventCount;
    std::optional<std::int64_t> bytesStored;
    // Milliseconds since 1970-01-01 of the oldest and newest recordings.
    std::optional<std::int64_t> oldestSegmentMs;
    std::optional<std::int64_t> newestSegmentMs;
    std::optional<std::string> unavailableReason;

    // capacityBytes - freeBytes, never below 0.
    std::int64_t usedBytes() const noexcept;
    // "<used> / <capacity>" with the disk byte formatter.
    std::string formattedUsage() const;
    // "<free> free" with the disk byte formatter.
    std::string formattedFree() const;
    // "<bytesStored> stored"; absent without bytesStored.
    std::optional<std::string> formattedBytesStored() const;
    // "Today", "3 days, 4 hours of footage", or absent when the span is unknown or reversed.
    std::optional<std::string> formattedRetention() const;

    bool operator==(const DiskInfo&) const = default;
};

// Chooses the shape by the presence of the lower-case key "id", with no fallback from one shape to the
// other. Fails with platform::JsonDecodeError.
DiskInfo diskInfoFromJson(const boost::json::value& json);

} // namespace nvr
