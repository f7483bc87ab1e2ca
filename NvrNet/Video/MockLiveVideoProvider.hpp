#pragma once

// Live-video sessions played from scripts, for exercising live-video code without a camera or a recorder.
// Per camera a list of steps: the ready event with the format, frames, disconnections, pauses on the given
// TestClock (a ManualTestClock in tests) and the end of the stream.
//
//   auto provider = std::make_shared<MockLiveVideoProvider>(executor, clock);
//   co_await provider->setScript({{MockLiveVideoStep::ready(format), MockLiveVideoStep::sleep(2s),
//                                  MockLiveVideoStep::frame(frame)}}, cameraId);
//   auto session = co_await provider->makeSession(cameraId);
//   auto event = co_await session.events().next();

#include "NvrAPI/LiveVideoSession.hpp"
#include "NvrNet/Service/TestClock.hpp"
#include "Platform/Async/Serialized.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

namespace nvr {

struct MockLiveVideoStep {
    struct Sleep {
        TestClock::Duration duration;
    };
    struct Finish {};

    static MockLiveVideoStep ready(LiveVideoFormat format) { return {std::move(format)}; }
    static MockLiveVideoStep frame(VideoFrame frame) { return {std::move(frame)}; }
    static MockLiveVideoStep disconnected(DisconnectReason reason) { return {reason}; }
    static MockLiveVideoStep sleep(TestClock::Duration duration) { return {Sleep{duration}}; }
    static MockLiveVideoStep finish() { return {Finish{}}; }

    std::variant<LiveVideoFormat, VideoFrame, DisconnectReason, Sleep, Finish> value;
};

struct ScriptedLiveVideoSession {
    std::vector<MockLiveVideoStep> steps;
};

// A serialized object. Each session's playback is a task of its own on the provider's strand that nothing
// keeps or cancels: it runs until its script ends (or waits forever on a clock that is never advanced).
class MockLiveVideoProvider final : public platform::SerializedObject {
public:
    // How many unread events a session's stream keeps; older ones are dropped.
    static constexpr std::size_t bufferedEvents = 32;

    MockLiveVideoProvider(const asio::any_io_executor& executor, std::shared_ptr<TestClock> clock);

    // Stores the script for the camera, replacing an earlier one.
    asio::awaitable<void> setScript(ScriptedLiveVideoSession script, std::int64_t cameraId);

    // A session playing the camera's script from its first step; notConnected for a camera without one.
    // Stopping the session does nothing: the playback goes on and the stream stays open.
    asio::awaitable<LiveVideoSession> makeSession(std::int64_t cameraId);

private:
    std::shared_ptr<TestClock> clock_;
    std::map<std::int64_t, ScriptedLiveVideoSession> scripts_;
};

} // namespace nvr
