#pragma once

// The state of the Storage Server's upload queue. Decoded only; times are milliseconds since 1970-01-01 UTC.

#include "Platform/Time/Date.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct UploadQueueState {
    enum class Status { allSynced, uploading, serverOffline, authError, diskFull };

    std::int64_t connectionState = 0; // 0 connected, anything else not
    std::int64_t queueDepth = 0;
    std::optional<std::int64_t> oldestPendingMs;
    std::optional<std::int64_t> nextRetryMs;
    std::int64_t currentUploadBytes = 0;
    bool authError = false;
    bool diskFullError = false;
    std::optional<std::string> connectionErrorReason;

    // A full disk outranks refused credentials, which outrank being offline, which outranks pending work.
    Status derivedStatus() const;

    // Seconds since the oldest waiting item (negative for one in the future); absent without a positive time.
    std::optional<double> oldestPendingAge() const { return oldestPendingAge(platform::Date::now()); }
    std::optional<double> oldestPendingAge(platform::Date now) const;
    // Seconds until the next retry; absent without a positive time and once the retry time has passed.
    std::optional<double> retryCountdown() const { return retryCountdown(platform::Date::now()); }
    std::optional<double> retryCountdown(platform::Date now) const;
};

UploadQueueState uploadQueueStateFromJson(const boost::json::value& json);

} // namespace nvr
