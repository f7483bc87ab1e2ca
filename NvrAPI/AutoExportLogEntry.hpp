#pragma once

// One row of the daily export's history: one exported file and its outcome. Times are FILETIME ticks.

#include "Platform/Time/Date.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

enum class AutoExportFileStatus : std::int64_t { succeeded = 0, partial = 1, failed = 2 };

constexpr std::int64_t rawValue(AutoExportFileStatus status) {
    return static_cast<std::int64_t>(status);
}
// No case outside 0...2.
std::optional<AutoExportFileStatus> autoExportFileStatusFromRaw(std::int64_t raw);
// The bare number; a number that names no case fails to decode.
boost::json::value toJson(AutoExportFileStatus status);
AutoExportFileStatus autoExportFileStatusFromJson(const boost::json::value& json);

struct AutoExportLogEntry {
    std::int64_t id = 0;
    std::int32_t channelId = 0;
    std::int64_t dayIndex = 0;
    std::int64_t startFt = 0;
    std::int64_t endFt = 0;
    std::optional<std::string> filePath;
    std::int64_t fileSizeBytes = 0;
    std::int64_t status = 0; // 0 succeeded, 1 partial, anything else failed
    std::int64_t missingFileCount = 0;
    std::optional<std::string> errorText;
    std::int64_t createdAtFt = 0;
    std::optional<std::string> sourceNvrUuid;

    // Never absent, unlike autoExportFileStatusFromRaw: an unknown code is a failure.
    AutoExportFileStatus exportStatus() const;
    platform::Date startDate() const;
    platform::Date endDate() const;
    platform::Date createdAtDate() const;

    friend bool operator==(const AutoExportLogEntry& a, const AutoExportLogEntry& b);
};

// Keys are the field names; the optional texts may be missing or null.
AutoExportLogEntry autoExportLogEntryFromJson(const boost::json::value& json);

} // namespace nvr
