#pragma once

#include "NvrAPI/DiskInfo.hpp"
#include "Platform/Time/Date.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

// The Storage Server's status document. Every field is absent when its key is missing or null.
struct DaemonStatus {
    std::optional<std::string> version;
    std::optional<std::string> status;
    std::optional<std::vector<DiskInfo>> disks;
    std::optional<std::int64_t> totalStoredBytes;
    std::optional<std::int64_t> cameraCount;
    std::optional<std::int64_t> userCount;

    // The derived figures are absent when `disks` is.
    std::optional<std::int64_t> diskCount() const;
    std::optional<std::int64_t> totalBytes() const;
    // totalStoredBytes when above 0, else the disks' bytesStored sum when some disk reports one and it is
    // above 0, else totalStoredBytes as it is.
    std::optional<std::int64_t> usedBytes() const;
    // Days between the oldest recording (ignoring times of 0 or less) and the newest one.
    std::optional<double> retentionDays() const;
    std::optional<platform::Date> latestSegmentDate() const;
    // "2 disks · used 1.5 GB / 4 TB", or "1 disk · 500 GB" while nothing is used.
    std::optional<std::string> formattedSummary() const;

    bool operator==(const DaemonStatus&) const = default;
};

// Fails with platform::JsonDecodeError (the path names the offending key, e.g. "disks[2].label").
DaemonStatus daemonStatusFromJson(const boost::json::value& json);

} // namespace nvr
