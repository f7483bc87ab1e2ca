#pragma once

// The Storage Server's log of upload attempts. Decoded only; times are milliseconds since 1970-01-01 UTC.

#include "Platform/Time/Date.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

enum class UploadStatus : std::int64_t { success = 0, failed = 1, inProgress = 2, pendingRetry = 3 };

enum class UploadError : std::int64_t {
    none = 0,
    interrupted = 1,
    interruptedNoFile = 2,
    cancelledByUser = 3,
    stopped = 4,
    noSsConfig = 5,
    offline = 6,
    authFailed = 7,
    ssDiskFull = 8,
    uploadFailed = 9,
    fileNotFound = 10,
    fileReadFailed = 11,
    spillNoPathOrBytes = 12,
    spillWriteFailed = 13,
};

constexpr std::int64_t rawValue(UploadStatus status) {
    return static_cast<std::int64_t>(status);
}
constexpr std::int64_t rawValue(UploadError error) {
    return static_cast<std::int64_t>(error);
}
// No case outside the tables.
std::optional<UploadStatus> uploadStatusFromRaw(std::int64_t raw);
std::optional<UploadError> uploadErrorFromRaw(std::int64_t raw);

// The codes stay plain integers so that a code the server adds later still decodes.
struct UploadLogEntry {
    std::int64_t id = 0;
    std::int32_t channelId = 0;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t attemptedAt = 0;
    std::optional<std::int64_t> completedAt;
    std::int64_t status = 0;
    std::optional<std::int64_t> httpStatus;
    std::int64_t errorCode = 0;
    std::optional<std::string> errorDetail;

    std::optional<UploadStatus> uploadStatus() const { return uploadStatusFromRaw(status); }
    std::optional<UploadError> error() const { return uploadErrorFromRaw(errorCode); }
    bool isSuccess() const { return status == 0; }
    bool isFailed() const { return status == 1; }
    bool isPending() const { return status == 2; }
    bool isPendingRetry() const { return status == 3; }
    platform::Date attemptedDate() const;
    // (endMs - startMs) / 1000; negative when the segment ends before it starts. A difference beyond
    // 64 bits is computed in doubles instead of overflowing.
    double segmentDurationSecs() const;
};

struct UploadLogSummary {
    std::int64_t totalAttempts = 0;
    std::int64_t successCount = 0;
    std::int64_t failedCount = 0;
    std::int64_t inProgressCount = 0;
    std::int64_t totalBytesUploaded = 0;
    std::optional<std::int64_t> lastSuccessfulAt;
    std::optional<std::int64_t> lastAttemptAt;
};

struct UploadLogResponse {
    std::vector<UploadLogEntry> entries;
    UploadLogSummary summary;
};

UploadLogEntry uploadLogEntryFromJson(const boost::json::value& json);
UploadLogSummary uploadLogSummaryFromJson(const boost::json::value& json);
// Both "entries" and "summary" are required.
UploadLogResponse uploadLogResponseFromJson(const boost::json::value& json);

} // namespace nvr
