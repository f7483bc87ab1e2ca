#pragma once

// A running playback of recorded video in event form.

#include "NvrAPI/LiveVideoSession.hpp"
#include "Platform/Text/Uuid.hpp"

namespace nvr {

struct PlaybackEvent {
    enum class Kind { ready, frame };

    static PlaybackEvent ready(LiveVideoFormat format) { return {std::move(format)}; }
    static PlaybackEvent frame(VideoFrame frame) { return {std::move(frame)}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const LiveVideoFormat* format() const { return std::get_if<LiveVideoFormat>(&value); }
    const VideoFrame* videoFrame() const { return std::get_if<VideoFrame>(&value); }

    std::variant<LiveVideoFormat, VideoFrame> value;
};

// Copies share one event sequence and one stop action; `id` is drawn anew for each constructed session.
class PlaybackSession {
public:
    PlaybackSession(platform::AsyncThrowingStream<PlaybackEvent> events, StopAction stop)
        : id_(platform::Uuid::random()),
          events_(std::make_shared<platform::AsyncThrowingStream<PlaybackEvent>>(std::move(events))),
          stopImpl_(std::make_shared<const StopAction>(std::move(stop))) {}

    const platform::Uuid& id() const { return id_; }
    platform::AsyncThrowingStream<PlaybackEvent>& events() const { return *events_; }

    asio::awaitable<void> stop() const {
        auto impl = stopImpl_;
        if (*impl)
            co_await (*impl)();
    }

private:
    platform::Uuid id_;
    std::shared_ptr<platform::AsyncThrowingStream<PlaybackEvent>> events_;
    std::shared_ptr<const StopAction> stopImpl_;
};

} // namespace nvr
