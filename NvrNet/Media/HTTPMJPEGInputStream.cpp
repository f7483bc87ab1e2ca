/*
 * Runs a camera's MJPEG stream as one detached loop per start. streamLoop requests the URL, hands
 * the body to readBody and reopens the stream after an end or a failure. readBody feeds each chunk
 * to the member parser and delivers every completed picture as a numbered frame. stop clears
 * running_ and shuts the client down, which fails a read in flight. generation_ ties each loop to
 * the start that spawned it.
 */
#include "NvrNet/Media/HTTPMJPEGInputStream.hpp"

#include "NvrNet/Media/CameraHttp.hpp"

#include <boost/asio/detached.hpp>

#include <string>

namespace nvr {

namespace http = platform::http;

HTTPMJPEGInputStream::HTTPMJPEGInputStream(std::int64_t id, http::Url url, asio::any_io_executor executor,
                                           std::chrono::milliseconds failurePause)
    : SerializedObject(executor), id_(id), url_(std::move(url)), failurePause_(failurePause) {}

// Runs serialized, and the generation is raised before the loop is spawned so the new loop carries
// it. For example, start (1), stop, start (2) leaves the old loop holding 1, and that loop then
// sends didStop to its own delegate.
asio::awaitable<void> HTTPMJPEGInputStream::start(std::shared_ptr<CameraCaptureDelegate> delegate) {
    return serialized([this, delegate = std::move(delegate)]() -> asio::awaitable<void> {
        if (running_) {
            co_return;
        }
        running_ = true;
        ++generation_;
        client_ = camera_http::makeClient(std::chrono::duration_cast<std::chrono::milliseconds>(responseTimeout));
        asio::co_spawn(strand(), runLoop(weak_from_this(), delegate, generation_), asio::detached);
        co_return;
    });
}

// running_ is cleared before the shutdown is awaited, so a loop that resumes from the failed read
// sees it at the top of streamLoop. Shutdown errors are swallowed.
asio::awaitable<void> HTTPMJPEGInputStream::stop() {
    return serialized([this]() -> asio::awaitable<void> {
        running_ = false;
        if (auto client = client_) {
            try {
                co_await client->shutdown();
            } catch (...) {
            }
        }
        client_.reset();
    });
}

asio::awaitable<std::uint64_t> HTTPMJPEGInputStream::sequence() {
    return serialized([this]() -> asio::awaitable<std::uint64_t> { co_return sequence_; });
}

asio::awaitable<void> HTTPMJPEGInputStream::runLoop(std::weak_ptr<HTTPMJPEGInputStream> input,
                                                    std::shared_ptr<CameraCaptureDelegate> delegate,
                                                    std::uint64_t generation) {
    // If the object is already gone, the loop ends without any delegate call.
    if (auto self = input.lock()) {
        co_await self->streamLoop(std::move(delegate), generation);
    }
}

asio::awaitable<void> HTTPMJPEGInputStream::streamLoop(std::shared_ptr<CameraCaptureDelegate> delegate,
                                                       std::uint64_t generation) {
    for (;;) {
        // This is the only place didStop is sent: after stop, or when a later start has replaced
        // this loop's generation.
        if (!running_ || !isCurrent(generation)) {
            co_await delegate->didStop();
            co_return;
        }
        if (!client_) {
            co_return;
        }
        // The local copy keeps the client alive for this request even if stop resets client_ in
        // the meantime.
        auto client = client_;
        http::Response response;
        bool requested = false;
        try {
            http::Request request;
            request.method = http::Method::get;
            request.url = camera_http::absoluteString(url_);
            response = co_await camera_http::executeWithin(*client, std::move(request), responseTimeout);
            requested = true;
        } catch (const std::exception& error) {
            log_.error("Stream failed: " + camera_http::describe(error));
        }
        if (!requested) {
            co_await camera_http::pause(failurePause_);
            continue;
        }
        if (response.status() != 200) {
            if (!isCurrent(generation)) {
                continue; // step 1 tells the delegate it has stopped
            }
            co_await delegate->didFail(CameraError::network("HTTP status " + std::to_string(response.status())));
            co_await camera_http::pause(failurePause_);
            continue;
        }
        bool stale = false;
        bool ended = co_await readBody(response, *delegate, generation, stale);
        // A body that ended reopens at once. A stale loop skips the pause, so the top check sends
        // didStop without delay.
        if (!ended && !stale) {
            co_await camera_http::pause(failurePause_);
        }
    }
}

asio::awaitable<bool> HTTPMJPEGInputStream::readBody(http::Response& response, CameraCaptureDelegate& delegate,
                                                     std::uint64_t generation, bool& stale) {
    for (;;) {
        std::optional<std::vector<std::uint8_t>> piece;
        try {
            piece = co_await response.nextChunk();
        } catch (const std::exception& error) {
            log_.error("Stream failed: " + camera_http::describe(error));
            co_return false;
        }
        // nextChunk gives no value once the body has ended.
        if (!piece) {
            co_return true;
        }
        for (auto& picture : parser_.feed(*piece)) {
            if (!isCurrent(generation)) {
                stale = true;
                co_return false;
            }
            // The count rises before delivery, so the first frame of a fresh object is 1. The
            // counter and the parser both carry over across reconnections.
            ++sequence_;
            co_await delegate.didCaptureFrame(Frame(sequence_, std::move(picture)));
        }
    }
}

} // namespace nvr
