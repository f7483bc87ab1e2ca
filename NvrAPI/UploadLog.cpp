/*
 * Decodes the upload log's JSON into plain structs and maps raw status and error integers onto
 * their enums. The entry, summary and response decoders each read one object through
 * JsonObjectReader. The response decoder hands each element of "entries" to the entry decoder and
 * the "summary" object to the summary decoder. Entries keep their codes as integers; the FromRaw
 * functions turn them into enums only when asked.
 */
#include "NvrAPI/UploadLog.hpp"

#include "Platform/Json/JsonReader.hpp"

namespace nvr {

std::optional<UploadStatus> uploadStatusFromRaw(std::int64_t raw) {
    // The bounds match the contiguous enum values 0 to 3. For example, 4 or -1 give nothing
    // instead of an enum value outside the table, and a new case needs this bound moved.
    if (raw >= 0 && raw <= 3)
        return static_cast<UploadStatus>(raw);
    return std::nullopt;
}

std::optional<UploadError> uploadErrorFromRaw(std::int64_t raw) {
    // The same check for error codes 0 to 13.
    if (raw >= 0 && raw <= 13)
        return static_cast<UploadError>(raw);
    return std::nullopt;
}

platform::Date UploadLogEntry::attemptedDate() const {
    // Milliseconds become fractional seconds since 1970: 1,500 gives 1.5 s.
    return platform::Date::fromUnix(static_cast<double>(attemptedAt) / 1000.0);
}

double UploadLogEntry::segmentDurationSecs() const {
    std::int64_t difference = 0;
    // Overflow happens only at extremes, such as endMs near the maximum with a negative startMs.
    // The double path then gives an approximate value rather than a wrapped one.
    if (__builtin_sub_overflow(endMs, startMs, &difference))
        return (static_cast<double>(endMs) - static_cast<double>(startMs)) / 1000.0;
    return static_cast<double>(difference) / 1000.0;
}

UploadLogEntry uploadLogEntryFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    UploadLogEntry e;
    e.id = o.required<std::int64_t>("id");
    e.channelId = o.required<std::int32_t>("channelId");
    e.startMs = o.required<std::int64_t>("startMs");
    e.endMs = o.required<std::int64_t>("endMs");
    e.sizeBytes = o.required<std::int64_t>("sizeBytes");
    e.attemptedAt = o.required<std::int64_t>("attemptedAt");
    e.completedAt = o.optional<std::int64_t>("completedAt");
    // Status and errorCode are kept as raw integers, so a code outside the enums still decodes.
    e.status = o.required<std::int64_t>("status");
    e.httpStatus = o.optional<std::int64_t>("httpStatus");
    e.errorCode = o.required<std::int64_t>("errorCode");
    e.errorDetail = o.optional<std::string>("errorDetail");
    return e;
}

UploadLogSummary uploadLogSummaryFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    UploadLogSummary s;
    s.totalAttempts = o.required<std::int64_t>("totalAttempts");
    s.successCount = o.required<std::int64_t>("successCount");
    s.failedCount = o.required<std::int64_t>("failedCount");
    s.inProgressCount = o.required<std::int64_t>("inProgressCount");
    s.totalBytesUploaded = o.required<std::int64_t>("totalBytesUploaded");
    s.lastSuccessfulAt = o.optional<std::int64_t>("lastSuccessfulAt");
    s.lastAttemptAt = o.optional<std::int64_t>("lastAttemptAt");
    return s;
}

UploadLogResponse uploadLogResponseFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    UploadLogResponse r;
    // Each element of "entries" goes through uploadLogEntryFromJson, so its keys follow the entry
    // rules.
    r.entries = o.requiredArray("entries", uploadLogEntryFromJson);
    r.summary = o.required("summary", uploadLogSummaryFromJson);
    return r;
}

} // namespace nvr
