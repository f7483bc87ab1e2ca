/*
 * Computes the upload queue's derived views and decodes it. derivedStatus checks the error flags
 * in a fixed priority and then falls back to the counters. The two time views convert millisecond
 * stamps to seconds and compare them with a supplied now. A caller can therefore pass a fixed
 * date, while the header's overloads pass the current time.
 */
#include "NvrAPI/UploadQueueState.hpp"

#include "Platform/Json/JsonReader.hpp"

namespace nvr {

UploadQueueState::Status UploadQueueState::derivedStatus() const {
    // The order of these checks is the priority: with both diskFullError and authError set, the
    // result is diskFull.
    if (diskFullError)
        return Status::diskFull;
    if (authError)
        return Status::authError;
    if (connectionState != 0)
        return Status::serverOffline;
    // When connected, any positive depth or byte count means uploading. For example, depth 0 with
    // 5 bytes in flight is uploading, and negative counts read as idle.
    if (queueDepth > 0 || currentUploadBytes > 0)
        return Status::uploading;
    return Status::allSynced;
}

std::optional<double> UploadQueueState::oldestPendingAge(platform::Date now) const {
    // A stamp of zero or below is treated the same as no stamp.
    if (!oldestPendingMs || *oldestPendingMs <= 0)
        return std::nullopt;
    // For example, with now at 1,000 s and oldestPendingMs at 400,000, the age is 600 s.
    return now.timeIntervalSince1970() - static_cast<double>(*oldestPendingMs) / 1000.0;
}

std::optional<double> UploadQueueState::retryCountdown(platform::Date now) const {
    if (!nextRetryMs || *nextRetryMs <= 0)
        return std::nullopt;
    const double seconds = static_cast<double>(*nextRetryMs) / 1000.0 - now.timeIntervalSince1970();
    // Written as !(seconds > 0) so that zero and NaN are both absent. A retry at 100,000 ms with
    // now at 100 s gives nothing.
    if (!(seconds > 0))
        return std::nullopt;
    return seconds;
}

UploadQueueState uploadQueueStateFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    UploadQueueState s;
    // Kept raw; derivedStatus treats any nonzero value as offline.
    s.connectionState = o.required<std::int64_t>("connectionState");
    s.queueDepth = o.required<std::int64_t>("queueDepth");
    s.oldestPendingMs = o.optional<std::int64_t>("oldestPendingMs");
    s.nextRetryMs = o.optional<std::int64_t>("nextRetryMs");
    s.currentUploadBytes = o.required<std::int64_t>("currentUploadBytes");
    s.authError = o.required<bool>("authError");
    s.diskFullError = o.required<bool>("diskFullError");
    s.connectionErrorReason = o.optional<std::string>("connectionErrorReason");
    return s;
}

} // namespace nvr
