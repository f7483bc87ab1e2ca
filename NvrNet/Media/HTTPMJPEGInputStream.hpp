#pragma once

#include "NvrNet/Media/JPEGStreamParser.hpp"
#include "NvrNet/Media/MediaInterfaces.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <chrono>
#include <cstdint>
#include <memory>

namespace nvr {

// A camera's MJPEG stream: one endless response whose pictures are cut out by JPEGStreamParser and handed
// to the delegate as frames. An ended stream is reopened at once, a failed one after 1 s. Make it with
// make_shared: its loop holds it weakly.
class HTTPMJPEGInputStream : public CameraInput,
                             public platform::SerializedObject,
                             public std::enable_shared_from_this<HTTPMJPEGInputStream> {
public:
    // Bounds the wait for the response head; the body has no deadline (it never ends), but a stream that
    // stays silent this long fails like a read error.
    static constexpr std::chrono::seconds responseTimeout{30};

    // The wait before a failed stream is reopened.
    static constexpr std::chrono::milliseconds defaultFailurePause{1000};

    HTTPMJPEGInputStream(std::int64_t id, platform::http::Url url,
                         asio::any_io_executor executor = platform::EventLoopGroup::shared().executor(),
                         std::chrono::milliseconds failurePause = defaultFailurePause);

    std::int64_t id() const override { return id_; }
    const platform::http::Url& url() const override { return url_; }

    // Never throws. A second start while running changes nothing.
    asio::awaitable<void> start(std::shared_ptr<CameraCaptureDelegate> delegate) override;
    // The loop tells its delegate didStop() once it has noticed, after the cut stream's 1 s pause.
    asio::awaitable<void> stop() override;

    // The number of the last frame handed over; it keeps counting across reconnections and restarts.
    asio::awaitable<std::uint64_t> sequence();

private:
    static asio::awaitable<void> runLoop(std::weak_ptr<HTTPMJPEGInputStream> input,
                                         std::shared_ptr<CameraCaptureDelegate> delegate, std::uint64_t generation);
    asio::awaitable<void> streamLoop(std::shared_ptr<CameraCaptureDelegate> delegate, std::uint64_t generation);
    // Reads the body into frames; false when the read failed (already logged).
    asio::awaitable<bool> readBody(platform::http::Response& response, CameraCaptureDelegate& delegate,
                                   std::uint64_t generation, bool& stale);
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }

    const std::int64_t id_;
    const platform::http::Url url_;
    const std::chrono::milliseconds failurePause_;
    platform::SystemLog log_{"Pellucam", "HTTPMJPEGInputStream"};
    bool running_ = false;
    std::shared_ptr<platform::http::Client> client_;
    std::uint64_t sequence_ = 0;
    JPEGStreamParser parser_;
    // Raised by every start, so that a loop left over from before a stop and start ends without delivering.
    std::uint64_t generation_ = 0;
};

} // namespace nvr
