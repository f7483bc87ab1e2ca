#pragma once

// Progress of the daily export that is running now. Times are FILETIME ticks.

#include "Platform/Time/Date.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct AutoExportStatus {
    bool isRunning = false;
    std::int32_t channelId = 0;
    std::int64_t dayIndex = 0;
    std::int64_t dayStartFt = 0;
    std::int64_t queueDepth = 0;
    std::int64_t filesDone = 0;
    std::int64_t filesTotal = 0;
    std::int64_t bytesWritten = 0;
    std::optional<std::string> lastErrorText;
    std::string destRoot;
    std::int64_t lastSampleFt = 0;
    std::vector<std::int32_t> queuedOrRunningChannelIds;

    platform::Date dayDate() const;
    platform::Date lastSampleDate() const;
    // filesDone / filesTotal while filesTotal is positive; not limited to 0...1.
    std::optional<double> progressFraction() const;

    friend bool operator==(const AutoExportStatus& a, const AutoExportStatus& b);
};

// Keys are the field names; only "lastErrorText" may be missing or null.
AutoExportStatus autoExportStatusFromJson(const boost::json::value& json);

} // namespace nvr
