#pragma once

// A running live stream in event form: what the session reports, and how to end it.

#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrAPI/VideoFrame.hpp"
#include "Platform/Async/AsyncStream.hpp"

#include <functional>
#include <memory>
#include <variant>

namespace nvr {

// Ends a session. May be started from any thread; the callable must stay valid while its awaitable runs
// (the session records keep it alive for as long as a stop is running).
using StopAction = std::function<asio::awaitable<void>()>;

enum class DisconnectReason { server, accessDenied };

struct LiveVideoEvent {
    enum class Kind { ready, frame, disconnected };

    static LiveVideoEvent ready(LiveVideoFormat format) { return {std::move(format)}; }
    static LiveVideoEvent frame(VideoFrame frame) { return {std::move(frame)}; }
    static LiveVideoEvent disconnected(DisconnectReason reason) { return {reason}; }

    Kind kind() const { return static_cast<Kind>(value.index()); }
    const LiveVideoFormat* format() const { return std::get_if<LiveVideoFormat>(&value); }
    const VideoFrame* videoFrame() const { return std::get_if<VideoFrame>(&value); }
    const DisconnectReason* disconnectReason() const { return std::get_if<DisconnectReason>(&value); }

    std::variant<LiveVideoFormat, VideoFrame, DisconnectReason> value;
};

// Copies share one event sequence and one stop action.
class LiveVideoSession {
public:
    LiveVideoSession(platform::AsyncThrowingStream<LiveVideoEvent> events, StopAction stop)
        : events_(std::make_shared<platform::AsyncThrowingStream<LiveVideoEvent>>(std::move(events))),
          stopImpl_(std::make_shared<const StopAction>(std::move(stop))) {}

    // The one sequence all copies share; read it from one task.
    platform::AsyncThrowingStream<LiveVideoEvent>& events() const { return *events_; }

    // Runs the stop action (again on every call) and returns when it has completed.
    asio::awaitable<void> stop() const {
        auto impl = stopImpl_;
        if (*impl)
            co_await (*impl)();
    }

private:
    std::shared_ptr<platform::AsyncThrowingStream<LiveVideoEvent>> events_;
    std::shared_ptr<const StopAction> stopImpl_;
};

} // namespace nvr
