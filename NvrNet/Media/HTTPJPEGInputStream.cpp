/*
 * Polls one camera URL for JPEG snapshots on the stream's serialized executor and hands each to
 * the delegate. start spawns a detached loop tagged with a new generation; stop clears running_
 * and shuts the client down, which makes a fetch in flight fail. The loop checks running_, the
 * client and its generation before each fetch and after each result, so a loop from an earlier
 * start ends quietly instead of reporting.
 */
#include "NvrNet/Media/HTTPJPEGInputStream.hpp"

#include "NvrNet/Media/CameraHttp.hpp"

#include <boost/asio/detached.hpp>

#include <optional>
#include <string>
#include <variant>

namespace nvr {

using namespace std::chrono_literals;
namespace http = platform::http;

HTTPJPEGInputStream::HTTPJPEGInputStream(std::int64_t id, http::Url url, asio::any_io_executor executor)
    : SerializedObject(executor), id_(id), url_(std::move(url)) {}

asio::awaitable<void> HTTPJPEGInputStream::start(std::shared_ptr<CameraCaptureDelegate> delegate) {
    return serialized([this, delegate = std::move(delegate)]() -> asio::awaitable<void> {
        if (running_) {
            co_return;
        }
        running_ = true;
        // A new generation lets a loop left from an earlier start see that it is stale even if
        // running_ was set true again.
        ++generation_;
        client_ = camera_http::makeClient();
        asio::co_spawn(strand(), runLoop(weak_from_this(), delegate, generation_), asio::detached);
        co_return;
    });
}

asio::awaitable<void> HTTPJPEGInputStream::stop() {
    return serialized([this]() -> asio::awaitable<void> {
        running_ = false;
        if (auto client = client_) {
            try {
                co_await client->shutdown();
            } catch (...) {
            }
        }
    });
}

asio::awaitable<void> HTTPJPEGInputStream::runLoop(std::weak_ptr<HTTPJPEGInputStream> input,
                                                   std::shared_ptr<CameraCaptureDelegate> delegate,
                                                   std::uint64_t generation) {
    // The loop holds only a weak reference; if the stream is already gone it does nothing.
    if (auto self = input.lock()) {
        co_await self->pollLoop(std::move(delegate), generation);
    }
}

namespace {
// One snapshot: the body, or the failure the delegate is told of.
asio::awaitable<std::variant<ByteBuffer, CameraError>> fetchSnapshot(http::Client& client, const http::Url& url) {
    try {
        http::Request request;
        request.method = http::Method::get;
        request.url = camera_http::absoluteString(url);
        request.timeout = 5s;
        auto response = co_await client.execute(std::move(request));
        if (response.status() != 200) {
            // A status other than 200 is reported without reading the body, e.g. 401 becomes
            // network("HTTP status 401").
            co_return CameraError::network("HTTP status " + std::to_string(response.status()));
        }
        co_return ByteBuffer(co_await response.collect(HTTPJPEGInputStream::maxSnapshotSize));
    } catch (const std::exception& error) {
        co_return CameraError::network(camera_http::describe(error));
    }
}
} // namespace

asio::awaitable<void> HTTPJPEGInputStream::pollLoop(std::shared_ptr<CameraCaptureDelegate> delegate,
                                                    std::uint64_t generation) {
    std::uint64_t counter = 0;
    for (;;) {
        if (!running_ || !client_ || !isCurrent(generation)) {
            co_return;
        }
        // The local copy keeps this client alive through the fetch even if a later start replaces
        // client_.
        auto client = client_;
        auto outcome = co_await fetchSnapshot(*client, url_);
        if (!isCurrent(generation)) {
            co_return;
        }
        if (auto* failure = std::get_if<CameraError>(&outcome)) {
            co_await delegate->didFail(std::move(*failure));
            // A failure waits 1 s before the next attempt; a snapshot waits 33 ms, so at most
            // about 30 a second.
            co_await camera_http::pause(1s);
            continue;
        }
        ++counter;
        // Numbers count delivered snapshots only, from 1; failures don't advance them.
        co_await delegate->didCaptureFrame(Frame(counter, std::get<ByteBuffer>(std::move(outcome))));
        if (!co_await camera_http::pause(33ms)) {
            if (!isCurrent(generation)) {
                co_return;
            }
            // An interrupted wait while this loop is still current is reported and followed by the
            // same 1 s back-off.
            co_await delegate->didFail(CameraError::network("The wait between snapshots was interrupted."));
            co_await camera_http::pause(1s);
        }
    }
}

} // namespace nvr
