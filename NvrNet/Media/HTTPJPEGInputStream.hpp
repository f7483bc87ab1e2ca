#pragma once

#include "NvrNet/Media/MediaInterfaces.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Http/Client.hpp"

#include <cstdint>
#include <memory>

namespace nvr {

// A camera that serves single JPEG snapshots over HTTP, polled about 30 times a second: every picture goes
// to the delegate as a frame, every failure as didFail followed by a 1 s pause. Make it with make_shared:
// its loop holds it weakly.
class HTTPJPEGInputStream : public CameraInput,
                            public platform::SerializedObject,
                            public std::enable_shared_from_this<HTTPJPEGInputStream> {
public:
    // A snapshot body is collected whole up to this size; a longer one is a failure.
    static constexpr std::size_t maxSnapshotSize = 1'048'576;

    HTTPJPEGInputStream(std::int64_t id, platform::http::Url url,
                        asio::any_io_executor executor = platform::EventLoopGroup::shared().executor());

    std::int64_t id() const override { return id_; }
    const platform::http::Url& url() const override { return url_; }

    // Never throws. A second start while running changes nothing.
    asio::awaitable<void> start(std::shared_ptr<CameraCaptureDelegate> delegate) override;
    // The loop ends at its next step; a request in flight fails with the client's shutdown.
    asio::awaitable<void> stop() override;

private:
    static asio::awaitable<void> runLoop(std::weak_ptr<HTTPJPEGInputStream> input,
                                         std::shared_ptr<CameraCaptureDelegate> delegate, std::uint64_t generation);
    asio::awaitable<void> pollLoop(std::shared_ptr<CameraCaptureDelegate> delegate, std::uint64_t generation);
    bool isCurrent(std::uint64_t generation) const { return generation == generation_; }

    const std::int64_t id_;
    const platform::http::Url url_;
    bool running_ = false;
    std::shared_ptr<platform::http::Client> client_;
    // Raised by every start, so that a loop left over from before a stop and start ends without delivering.
    std::uint64_t generation_ = 0;
};

} // namespace nvr
