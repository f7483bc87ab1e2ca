#include "NvrNet/Video/MockLiveVideoProvider.hpp"

#include "NvrAPI/NVRError.hpp"

namespace nvr {

namespace {

using EventStream = platform::AsyncThrowingStream<LiveVideoEvent>;

// Plays like a real session would report: a ready opens the stream, frames need it open, a disconnection
// closes it. Steps that break that order are skipped without a word.
asio::awaitable<void> play(std::vector<MockLiveVideoStep> steps, std::shared_ptr<TestClock> clock,
                           EventStream::Continuation continuation) {
    enum class Phase { idle, live, down } phase = Phase::idle;
    for (auto& step : steps) {
        if (auto* format = std::get_if<LiveVideoFormat>(&step.value)) {
            if (phase != Phase::live) {
                continuation.yield(LiveVideoEvent::ready(std::move(*format)));
                phase = Phase::live;
            }
        } else if (auto* frame = std::get_if<VideoFrame>(&step.value)) {
            if (phase == Phase::live) {
                continuation.yield(LiveVideoEvent::frame(std::move(*frame)));
            }
        } else if (auto* reason = std::get_if<DisconnectReason>(&step.value)) {
            if (phase != Phase::down) {
                continuation.yield(LiveVideoEvent::disconnected(*reason));
                phase = Phase::down;
            }
        } else if (auto* pause = std::get_if<MockLiveVideoStep::Sleep>(&step.value)) {
            co_await clock->sleep(pause->duration);
        } else {
            break; // finish
        }
    }
    continuation.finish();
}

} // namespace

MockLiveVideoProvider::MockLiveVideoProvider(const asio::any_io_executor& executor, std::shared_ptr<TestClock> clock)
    : SerializedObject(executor), clock_(std::move(clock)) {}

asio::awaitable<void> MockLiveVideoProvider::setScript(ScriptedLiveVideoSession script, std::int64_t cameraId) {
    return serialized([this, script = std::move(script), cameraId]() mutable -> asio::awaitable<void> {
        scripts_[cameraId] = std::move(script);
        co_return;
    });
}

asio::awaitable<LiveVideoSession> MockLiveVideoProvider::makeSession(std::int64_t cameraId) {
    return serialized([this, cameraId]() -> asio::awaitable<LiveVideoSession> {
        auto script = scripts_.find(cameraId);
        if (script == scripts_.end()) {
            throw NVRError::notConnected();
        }
        auto [events, continuation] =
            EventStream::makeStream(platform::BufferingPolicy::bufferingNewest(bufferedEvents));
        // A copy of the steps: a later setScript does not reach a playback that has started.
        platform::spawn(strand(), play(script->second.steps, clock_, continuation)).detach();
        co_return LiveVideoSession(std::move(events), []() -> asio::awaitable<void> { co_return; });
    });
}

} // namespace nvr
