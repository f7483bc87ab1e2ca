// Recorded video: spans, events, deletion, playback sessions, recorded files and event thumbnails.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/Event.hpp"
#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/VideoBlock.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"
#include "NvrNet/Wire/RecordingListingDTO.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/UrlEncoding.hpp"

#include <charconv>
#include <cmath>

namespace nvr {

namespace http = platform::http;

namespace {

// Fixed notation with `digits` after the point, whatever the process locale says.
std::string fixed(double value, int digits) {
    // Large enough for every finite double at the one or three decimals used here. The largest has
    // 309 integer digits, so with sign, point and three decimals it needs 314 characters.
    char buffer[400];
    // to_chars does not look at the locale, so the decimal separator is always a point;
    // printf-style formatting would follow the locale.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
    return std::string(buffer, result.ptr);
}

// Stops NaN and infinity before they reach a query string. The error text carries the parameter
// name and the formatted value.
void requireFinite(double value, std::string_view what) {
    if (!std::isfinite(value))
        throw NVRError::invalidURL(std::string(what) + "=" + platform::formatDouble(value));
}

// The whole seconds of a duration, toward zero; beyond 64 bits it cannot be sent.
std::int64_t wholeSeconds(double duration) {
    requireFinite(duration, "duration");
    // Truncation goes toward zero: 59.9 becomes 59 and -3.7 becomes -3.
    const double truncated = std::trunc(duration);
    // -2^63 is exactly representable and fits, while 2^63 does not, hence >= on the upper bound.
    // Converting an out-of-range double to an integer is undefined behavior, so the check must
    // come before the cast.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        throw NVRError::invalidURL("duration=" + platform::formatDouble(duration));
    return static_cast<std::int64_t>(truncated);
}

} // namespace

// Builds the path and query of a recorded-video stream with parameters in a fixed order: v, start,
// speed and h264 always, then duration, tl and session when they apply. Every name and value is
// percent-encoded.
std::string OldHttpService::playbackRequestPath(std::int32_t cameraId, platform::Date start,
                                                std::optional<double> duration, double speed,
                                                std::optional<platform::Uuid> sessionId) {
    std::vector<std::pair<std::string, std::string>> items{
        {"v", "2"},
        {"start", FlexibleISO8601DateParser::string(start)},
        {"speed", fixed(speed, 1)},
        {"h264", "1"},
    };
    if (duration)
        items.emplace_back("duration", fixed(*duration, 3));
    // tl=1 is added only above 10, so a speed of 10 gets none and 16 gets it.
    if (speed > 10)
        items.emplace_back("tl", "1");
    if (sessionId)
        items.emplace_back("session", sessionId->string());
    // The camera number here is 32 bits; both callers narrow it with static_cast.
    std::string path = "/vtnvr/video/rec/video/" + std::to_string(cameraId);
    // The first parameter follows '?' and each later one follows '&'.
    char separator = '?';
    for (const auto& [name, value] : items) {
        path += separator;
        path += platform::percentEncodedQueryComponent(name) + "=" + platform::percentEncodedQueryComponent(value);
        separator = '&';
    }
    return path;
}

asio::awaitable<std::vector<VideoBlock>> OldHttpService::listRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                           double duration) {
    return guarded([this, cameraId, start, duration]() -> asio::awaitable<std::vector<VideoBlock>> {
        // The duration is checked before use because formatDouble alone would write a non-finite
        // value into the URL.
        requireFinite(duration, "duration");
        auto url = makeURL(
            "video/rec/info/{}", {routeId(cameraId)},
            {{"start", FlexibleISO8601DateParser::string(start)}, {"duration", platform::formatDouble(duration)}});
        auto reply = co_await jsonClient_.fetch<VideoInfoResponseDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                                      videoInfoResponseDTOFromJson);
        co_return reply.toDomain();
    });
}

asio::awaitable<std::vector<Event>> OldHttpService::listEvents(std::int64_t cameraId, platform::Date start,
                                                               double duration, std::int64_t count) {
    return guarded([this, cameraId, start, duration, count]() -> asio::awaitable<std::vector<Event>> {
        // Unlike the recorded-video info request, this one sends the duration as whole seconds, so
        // 59.9 goes out as 59. The count is sent unclamped and overlay=1 is always asked for.
        auto url = makeURL("deviceevents/{}", {routeId(cameraId)},
                           {{"starttime", FlexibleISO8601DateParser::string(start)},
                            {"duration", std::to_string(wholeSeconds(duration))},
                            {"count", std::to_string(count)},
                            {"overlay", "1"}});
        auto records = co_await jsonClient_.fetch<std::vector<EventResponseDTO>>(
            jsonClient_.makeRequest(url, http::Method::get), [](const boost::json::value& json) {
                return arrayFromJson<EventResponseDTO>(json, eventResponseDTOFromJson);
            });
        std::vector<Event> events;
        for (const auto& record : records) {
            if (auto event = record.toDomain(nvrId_, iso8601Decoder_))
                events.push_back(std::move(*event));
        }
        co_return events;
    });
}

asio::awaitable<void> OldHttpService::deleteVideo(std::int64_t cameraId, platform::Date start, platform::Date end) {
    return guarded([this, cameraId, start, end]() -> asio::awaitable<void> {
        auto url = makeURL(
            "video/rec/video/{}", {routeId(cameraId)},
            {{"start", FlexibleISO8601DateParser::string(start)}, {"end", FlexibleISO8601DateParser::string(end)}});
        // The outcome is judged from the returned status object, not from the HTTP status alone.
        auto status = co_await sendJSON(url);
        // A refused delete leaves the video in place; reporting success would let the caller believe it gone.
        if (!status.success)
            throw NVRError::operationNotAllowed(status.message);
    });
}

asio::awaitable<PlaybackSession> OldHttpService::streamRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                     std::optional<double> duration, double speed) {
    // The shared pointer lives in the coroutine frame and keeps the service alive across the
    // suspensions below.
    auto self = shared_from_this();
    // These checks run outside guarded, so an invalidURL error reaches the caller as thrown.
    requireFinite(speed, "speed");
    if (duration)
        requireFinite(*duration, "duration");
    // The routed camera text only feeds the trace line; the path below is built from the numeric
    // id.
    auto camera = routeId(cameraId);
    log_.t("streamRecordedVideo cam=" + camera + " start=" + FlexibleISO8601DateParser::string(start) +
           " speed=" + platform::formatDouble(speed));
    // No session id is passed, so this stream's query never carries a session parameter.
    co_return co_await openPlaybackSession(
        playbackRequestPath(static_cast<std::int32_t>(cameraId), start, duration, speed, std::nullopt));
}

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
OldHttpService::streamRecordedVideo2(std::int64_t cameraId, platform::Date start, std::optional<double> duration,
                                     double speed, std::optional<platform::Uuid> sessionId,
                                     std::shared_ptr<LiveVideoStreamReceiver> receiver) {
    auto self = shared_from_this();
    requireFinite(speed, "speed");
    if (duration)
        requireFinite(*duration, "duration");
    (void)routeId(cameraId);
    // The receiver is moved into the binary session; the optional sessionId travels as the session
    // parameter.
    co_return co_await openBinarySession(
        playbackRequestPath(static_cast<std::int32_t>(cameraId), start, duration, speed, sessionId),
        std::move(receiver), 2);
}

asio::awaitable<std::vector<RecordedFileMetadata>> OldHttpService::listRecentRecordedFiles(std::int64_t cameraId,
                                                                                           std::int64_t count) {
    return guarded([this, cameraId, count]() -> asio::awaitable<std::vector<RecordedFileMetadata>> {
        auto url = makeURL("video/rec/files/{}", {routeId(cameraId)},
                           {{"count", std::to_string(std::max<std::int64_t>(count, 1))}});
        auto reply = co_await jsonClient_.fetch<RecFilesResponseDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                                     recFilesResponseDTOFromJson);
        co_return reply.toDomain();
    });
}

namespace {
// Only 200 passes: a 204 or 206 is not the whole file. The caller's guard maps client failures (the too-many-
// bytes one included) through HTTPJSONClient::mapError.
asio::awaitable<std::vector<std::uint8_t>> download(http::Client& client, http::Request request,
                                                    std::chrono::milliseconds timeout, std::size_t maxBytes) {
    // The timeout is set on the request itself, overriding what makeRequest put there.
    request.timeout = timeout;
    auto response = co_await client.execute(std::move(request));
    if (response.status() != 200)
        throw NVRError::serverError(response.status());
    // The body is collected with a byte cap; a larger body fails inside collect instead of growing
    // without bound.
    co_return co_await response.collect(maxBytes);
}
} // namespace

asio::awaitable<std::vector<std::uint8_t>> OldHttpService::downloadRecordedFile(std::int64_t cameraId,
                                                                                std::uint64_t fileId) {
    return guarded([this, cameraId, fileId]() -> asio::awaitable<std::vector<std::uint8_t>> {
        // The file id goes in decimal as a query parameter on the same route that lists files.
        auto url = makeURL("video/rec/files/{}", {routeId(cameraId)}, {{"fileId", std::to_string(fileId)}});
        co_return co_await download(*httpClient_, jsonClient_.makeRequest(url, http::Method::get), recordedFileTimeout,
                                    recordedFileMaxBytes);
    });
}

asio::awaitable<std::vector<std::uint8_t>> OldHttpService::getEventThumbnail(std::int64_t eventId) {
    return guarded([this, eventId]() -> asio::awaitable<std::vector<std::uint8_t>> {
        // The event id goes through routeId like the camera ids. The thumbnail has its own timeout
        // and size cap.
        auto url = makeURL("eventthumbnail/{}", {routeId(eventId)});
        co_return co_await download(*httpClient_, jsonClient_.makeRequest(url, http::Method::get),
                                    eventThumbnailTimeout, eventThumbnailMaxBytes);
    });
}

} // namespace nvr
