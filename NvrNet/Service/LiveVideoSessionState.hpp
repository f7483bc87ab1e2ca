#pragma once

// Small lock-guarded holders for the state a live-video session shares between its connection's event loop
// and the tasks that watch it. Each is shared through a shared_ptr; take `lock` around every access.

#include "Platform/Async/ContinuousClock.hpp"
#include "Platform/Async/Task.hpp"

#include <mutex>
#include <optional>

namespace nvr {

// The handle of a task that returns nothing and can fail, set and taken by different threads.
struct TaskBox {
    std::mutex lock;
    std::optional<platform::TaskHandle> task;
};

// Lets exactly one of several racing paths finish a session.
struct FinishGate {
    std::mutex lock;
    bool finished = false;
};

// What a session has seen so far, for telling a stalled stream from a slow one.
struct LivenessState {
    using Instant = platform::ContinuousInstant;
    using Duration = platform::ContinuousClock::duration;

    // Weight of the newest frame interval in the smoothed interval.
    static constexpr double alpha = 0.2;

    std::mutex lock;
    Instant lastActivity{};
    bool sawHead = false;
    bool sawBody = false;
    bool sawFormat = false;
    bool sawFrame = false;
    std::optional<Instant> lastFrameArrival;
    Duration smoothedFrameInterval{};
};

} // namespace nvr
