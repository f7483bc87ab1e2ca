/*
 * Decodes the Storage Server's status document and derives disk totals, used space, retention and
 * a one-line summary from its disks. Each derived figure walks the decoded disks on its own, and
 * sums go through saturatingAdd so that many large disks cannot overflow. formattedSummary
 * combines totalBytes and usedBytes.
 */
#include "NvrAPI/DaemonStatus.hpp"

#include "NvrAPI/StorageFormatting.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <algorithm>

namespace nvr {

using storage_formatting::saturatingAdd;

DaemonStatus daemonStatusFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    DaemonStatus status;
    status.version = o.optional<std::string>("version");
    status.status = o.optional<std::string>("status");
    // Each element is read by decodeDiskInfo, which accepts both disk shapes; a disk that fails to
    // decode fails the whole status.
    status.disks = o.optionalArray("disks", [](const platform::JsonValueReader& disk) { return decodeDiskInfo(disk); });
    status.totalStoredBytes = o.optional<std::int64_t>("totalStoredBytes");
    status.cameraCount = o.optional<std::int64_t>("cameraCount");
    status.userCount = o.optional<std::int64_t>("userCount");
    return status;
}

std::optional<std::int64_t> DaemonStatus::diskCount() const {
    if (!disks) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(disks->size());
}

std::optional<std::int64_t> DaemonStatus::totalBytes() const {
    if (!disks) {
        return std::nullopt;
    }
    std::int64_t total = 0;
    for (const auto& disk : *disks) {
        // Example: capacities of 2 TB and 4 TB give 6 TB; a sum beyond the int64 range stops at
        // its limit.
        total = saturatingAdd(total, disk.capacityBytes);
    }
    return total;
}

std::optional<std::int64_t> DaemonStatus::usedBytes() const {
    // A reported total of 0 or less counts as unknown, so the per-disk figures get a chance.
    if (totalStoredBytes && *totalStoredBytes > 0) {
        return totalStoredBytes;
    }
    if (!disks) {
        return totalStoredBytes;
    }
    std::optional<std::int64_t> sum;
    for (const auto& disk : *disks) {
        // Disks without bytesStored are skipped, not counted as 0, so sum stays absent when no
        // disk reports one. Example: 3 GB, none, 2 GB gives 5 GB.
        if (disk.bytesStored) {
            sum = saturatingAdd(sum.value_or(0), *disk.bytesStored);
        }
    }
    if (sum && *sum > 0) {
        return sum;
    }
    // At this point totalStoredBytes may be absent, 0 or negative.
    return totalStoredBytes;
}

std::optional<double> DaemonStatus::retentionDays() const {
    if (!disks) {
        return std::nullopt;
    }
    std::optional<std::int64_t> oldest;
    std::optional<std::int64_t> newest;
    for (const auto& disk : *disks) {
        // A disk that has never recorded reports 0 as its oldest time; it must not stretch the span to 1970.
        if (disk.oldestSegmentMs && *disk.oldestSegmentMs > 0) {
            oldest = std::min(oldest.value_or(*disk.oldestSegmentMs), *disk.oldestSegmentMs);
        }
        if (disk.newestSegmentMs) {
            newest = std::max(newest.value_or(*disk.newestSegmentMs), *disk.newestSegmentMs);
        }
    }
    // Example: oldest 1,000,000,000 ms and newest 1,172,800,000 ms give 172,800,000 / 86,400,000 =
    // 2.0 days; a newest before the oldest gives no value.
    if (!oldest || !newest || *newest < *oldest) {
        return std::nullopt;
    }
    // oldest > 0, so the difference stays inside 64 bits.
    return static_cast<double>(*newest - *oldest) / 86'400'000.0;
}

std::optional<platform::Date> DaemonStatus::latestSegmentDate() const {
    if (!disks) {
        return std::nullopt;
    }
    std::optional<std::int64_t> newest;
    for (const auto& disk : *disks) {
        if (disk.newestSegmentMs) {
            newest = std::max(newest.value_or(*disk.newestSegmentMs), *disk.newestSegmentMs);
        }
    }
    // A newest time of 0 or less means nothing was recorded, so no date is given; otherwise the
    // milliseconds become fractional seconds for Date::fromUnix.
    if (!newest || *newest < 1) {
        return std::nullopt;
    }
    return platform::Date::fromUnix(static_cast<double>(*newest) / 1000.0);
}

std::optional<std::string> DaemonStatus::formattedSummary() const {
    if (!disks) {
        return std::nullopt;
    }
    const auto count = disks->size();
    // totalBytes always has a value here because disks is present.
    const auto capacity = storage_formatting::diskBytes(*totalBytes());
    const auto used = usedBytes().value_or(0);
    std::string text = std::to_string(count) + (count == 1 ? " disk" : " disks");
    // A used figure that is absent, 0 or negative drops the "used" part.
    if (used < 1) {
        return text + " \xC2\xB7 " + capacity;
    }
    return text + " \xC2\xB7 used " + storage_formatting::diskBytes(used) + " / " + capacity;
}

} // namespace nvr
