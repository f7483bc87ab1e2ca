// What a camera's cloud archive holds in a time range: its video segments and its events.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrNet/Wire/CloudArchiveDTO.hpp"

#include <cmath>

namespace nvr {

namespace http = platform::http;

namespace {

// Milliseconds since 1970, truncated toward zero. A date beyond what 64 bits of milliseconds hold (or NaN)
// has no query text at all: sending a clamped or wrapped number would ask for another range.
std::string millisecondsText(platform::Date date) {
    const double milliseconds = std::trunc(date.timeIntervalSince1970() * 1000.0);
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (!std::isfinite(milliseconds) || milliseconds < -limit || milliseconds >= limit) {
        throw NVRError::invalidURL("The date " + std::to_string(date.timeIntervalSince1970()) +
                                   " s after 1970 has no millisecond count within 64 bits.");
    }
    return std::to_string(static_cast<std::int64_t>(milliseconds));
}

} // namespace

template <class Record, class Result>
asio::awaitable<std::vector<Result>> OldHttpService::cloudListing(std::string_view route, std::string cameraUUID,
                                                                  platform::Date start, platform::Date end,
                                                                  Record (*decode)(const boost::json::value&)) {
    return guarded([this, route, cameraUUID = std::move(cameraUUID), start, end,
                    decode]() -> asio::awaitable<std::vector<Result>> {
        auto startText = millisecondsText(start);
        auto endText = millisecondsText(end);
        // The recorder reads "start" before "end"; makeURL would sort the items by name.
        auto url = makeURL(route, {cameraUUID}) + "?start=" + startText + "&end=" + endText;
        auto records = co_await jsonClient_.fetch<std::vector<Record>>(
            jsonClient_.makeRequest(url, http::Method::get),
            [decode](const boost::json::value& json) { return arrayFromJson(json, decode); });
        std::vector<Result> results;
        results.reserve(records.size());
        for (const auto& record : records) {
            results.push_back(record.toDomain());
        }
        co_return results;
    });
}

asio::awaitable<std::vector<CloudArchiveSegment>>
OldHttpService::listCloudflareSegments(std::string cameraUUID, platform::Date start, platform::Date end) {
    return cloudListing<CloudSegmentDTO, CloudArchiveSegment>("cloudflare/segments/{}", std::move(cameraUUID), start,
                                                              end, cloudSegmentDTOFromJson);
}

asio::awaitable<std::vector<CloudArchiveEvent>>
OldHttpService::listCloudflareEvents(std::string cameraUUID, platform::Date start, platform::Date end) {
    return cloudListing<CloudEventDTO, CloudArchiveEvent>("cloudflare/events/{}", std::move(cameraUUID), start, end,
                                                          cloudEventDTOFromJson);
}

} // namespace nvr
