#pragma once

#include <memory>

namespace nvr {

// The connection of one binary video session, as the session handle sees it.
class VideoChannel {
public:
    virtual ~VideoChannel() = default;
    // Asks for a complete close (both directions) on the channel's own thread and returns at once, without
    // waiting for or reporting the outcome. Callable from any thread, any number of times; never throws.
    virtual void close() noexcept = 0;
};

// Owns one open binary video session: the session lasts as long as the last holder keeps this object.
// stop() and the release of the last reference close the connection; the transport then reports the end
// to the session's receiver.
class LiveVideoSession2 {
public:
    explicit LiveVideoSession2(std::shared_ptr<VideoChannel> channel) : channel_(std::move(channel)) {}
    ~LiveVideoSession2() { stop(); }

    LiveVideoSession2(const LiveVideoSession2&) = delete;
    LiveVideoSession2& operator=(const LiveVideoSession2&) = delete;

    // Never fails and never waits; later calls find the channel closed and change nothing. The channel is
    // kept until the object goes away.
    void stop() noexcept {
        if (channel_)
            channel_->close();
    }

private:
    std::shared_ptr<VideoChannel> channel_;
};

} // namespace nvr
