#pragma once

#include "Platform/Time/Date.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace nvr {

// The storage summary of one camera on the Storage Server. Identified by `cameraUUID`.
struct CameraSummary {
    std::string cameraUUID;
    std::int64_t segmentCount = 0;
    std::int64_t eventCount = 0;
    std::int64_t totalStoredBytes = 0;
    // Milliseconds since 1970-01-01; 0 or less when there is no recording / no upload.
    std::int64_t oldestMs = 0;
    std::int64_t newestMs = 0;
    std::int64_t lastUploadAt = 0;

    const std::string& id() const noexcept { return cameraUUID; }

    // "—" without recordings, "Today", or "3 days, 4 hours of footage".
    std::string formattedRetention() const;
    // "<total> stored".
    std::string formattedTotalStored() const;
    // "—" without an upload, else e.g. "2 hours ago" relative to `now`.
    std::string formattedLastUpload() const;
    std::string formattedLastUpload(platform::Date now) const;

    // Most recent upload first, summaries without an upload (0) last; equal times are not ordered.
    static bool byLastUploadDescSinkingZeros(const CameraSummary& a, const CameraSummary& b) {
        return a.lastUploadAt != 0 && (b.lastUploadAt == 0 || b.lastUploadAt < a.lastUploadAt);
    }

    bool operator==(const CameraSummary&) const = default;
};

// Fails with platform::JsonDecodeError.
CameraSummary cameraSummaryFromJson(const boost::json::value& json);

} // namespace nvr
