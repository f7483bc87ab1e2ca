// A recorder-side export of a stretch of recordings as one video file, handed over while it downloads.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "Platform/Text/Numbers.hpp"

#include <boost/system/system_error.hpp>

#include <cmath>
#include <limits>

namespace nvr {

namespace http = platform::http;

namespace {

using ChunkStream = platform::AsyncThrowingStream<std::vector<std::uint8_t>>;

constexpr std::string_view kFunction = "streamExportVideo";

// Whole seconds, truncated toward zero. A duration with no such number within 64 bits has no query text:
// a clamped or wrapped one would export another stretch.
std::string durationQueryText(double duration) {
    constexpr double limit = 9223372036854775808.0; // 2^63
    const double seconds = std::trunc(duration);
    if (!std::isfinite(seconds) || seconds < -limit || seconds >= limit) {
        throw NVRError::invalidURL("The export duration " + platform::formatDouble(duration) +
                                   " s is not a number of seconds within 64 bits.");
    }
    return std::to_string(static_cast<std::int64_t>(seconds));
}

// The recorder reads "tz" as a 32-bit number; a wider one would name another schedule.
std::string scheduleQueryText(std::int64_t scheduleId) {
    if (scheduleId < std::numeric_limits<std::int32_t>::min() ||
        scheduleId > std::numeric_limits<std::int32_t>::max()) {
        throw NVRError::invalidURL("The schedule id " + std::to_string(scheduleId) + " is outside 32 bits.");
    }
    return std::to_string(scheduleId);
}

void requireVideoReply(const http::Response& response, std::int32_t camera, const Logger& log) {
    const int status = response.status();
    if (status == 401 || status == 403) {
        throw NVRError::accessDenied();
    }
    if (status < 200 || status > 299) {
        throw NVRError::serverError(status);
    }
    const auto contentType = response.headers().first("Content-Type");
    if (!contentType || !contentType->starts_with("video/")) {
        log.t("streamExportVideo: unexpected Content-Type " + contentType.value_or("nil"));
        throw NVRError::cameraNotFound(camera);
    }
}

// A signed decimal with an optional sign and nothing else, within 64 bits; anything else announces nothing.
std::optional<std::int64_t> announcedLength(const http::Response& response) {
    const auto text = response.headers().first("Content-Length");
    if (!text) {
        return std::nullopt;
    }
    return platform::parseInt64(*text, platform::LeadingPlus::allowed);
}

// Moves each piece of the body into the stream as it arrives. Cancelled (the stream's end), its pending read
// is cancelled with it, which aborts the request.
asio::awaitable<void> readExportBody(OldHttpService& service, http::Response response,
                                     ChunkStream::Continuation continuation) {
    std::exception_ptr failure;
    try {
        for (;;) {
            auto piece = co_await response.nextChunk();
            auto state = co_await asio::this_coro::cancellation_state;
            if (state.cancelled() != asio::cancellation_type::none) {
                throw boost::system::system_error(asio::error::operation_aborted);
            }
            if (!piece) {
                continuation.finish();
                co_return;
            }
            continuation.yield(std::move(*piece));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    service.log().w("streamExportVideo body stream error: " + debugDescribeError(failure), __FILE__, kFunction,
                    __LINE__);
    continuation.finish(failure);
}

} // namespace

asio::awaitable<ExportedVideoStream>
OldHttpService::streamExportVideo(std::int64_t cameraId, platform::Date start, double duration,
                                  std::optional<std::int64_t> timelapseInterval, std::optional<std::int64_t> scheduleId,
                                  std::optional<std::int64_t> fps, std::optional<std::int64_t> maxFileSize) {
    return onService([this, cameraId, start, duration, timelapseInterval, scheduleId, fps,
                      maxFileSize]() -> asio::awaitable<ExportedVideoStream> {
        // Before the pool is asked: it would make a new client in place of the ones shutdown() closed.
        refuseAfterShutdown();
        const auto camera = routeId(cameraId);
        const auto startText = FlexibleISO8601DateParser::string(start);
        log_.t("streamExportVideo cam=" + camera + " start=" + startText +
               " duration=" + platform::formatDouble(duration));
        QueryItems query{{"start", startText}, {"duration", durationQueryText(duration)}};
        if (timelapseInterval) {
            query["tl"] = std::to_string(*timelapseInterval);
        }
        if (scheduleId) {
            query["tz"] = scheduleQueryText(*scheduleId);
        }
        if (fps) {
            query["fps"] = std::to_string(*fps);
        }
        if (maxFileSize) {
            query["maxsize"] = std::to_string(*maxFileSize);
        }
        auto request = jsonClient_.makeRequest(makeURL("video/export/{}", {camera}, query), http::Method::get);
        request.timeout = exportRequestTimeout;

        auto client = streamingClient(exportConnectTimeout);
        http::Response response;
        try {
            response = co_await client->execute(std::move(request));
            requireVideoReply(response, GlobalID::remoteId(cameraId), log_);
        } catch (const NVRError& error) {
            log_.w("streamExportVideo NVRError: " + error.debugDescription(), __FILE__, kFunction, __LINE__);
            throw;
        } catch (...) {
            auto failure = std::current_exception();
            log_.w("streamExportVideo transport error: " + debugDescribeError(failure), __FILE__, kFunction, __LINE__);
            throw HTTPJSONClient::mapError(failure);
        }

        const auto expectedBytes = announcedLength(response);
        auto [stream, continuation] = ChunkStream::makeStream(platform::BufferingPolicy::unbounded());
        auto reader =
            std::make_shared<platform::TaskHandle>(startTask(readExportBody(*this, std::move(response), continuation)));
        continuation.setOnTermination([reader](platform::StreamTermination) { reader->cancel(); });
        co_return ExportedVideoStream{expectedBytes, std::move(stream)};
    });
}

} // namespace nvr
