#pragma once

// The clock a service waits through, handed in from outside so that a test can drive time by hand
// (ManualTestClock) where production code follows the continuous clock (SystemTestClock).

#include "Platform/Async/Asio.hpp"
#include "Platform/Async/ContinuousClock.hpp"

namespace nvr {

class TestClock {
public:
    using Instant = platform::ContinuousInstant;
    using Duration = platform::ContinuousClock::duration;

    virtual ~TestClock() = default;

    // The clock's present instant. Never fails.
    virtual asio::awaitable<Instant> now() = 0;
    // Waits for `duration`. Never fails; what a cancellation of the waiting task does is the clock's to say.
    virtual asio::awaitable<void> sleep(Duration duration) = 0;
};

// The production clock: instants of the continuous clock (CLOCK_BOOTTIME), waits on a timer.
//
// sleep() ends at once when its task is cancelled, before or during the wait, and returns normally: the
// cancellation is swallowed, not reset. The task stays cancelled, so the caller's next co_await (of anything
// but asio::this_coro queries) throws operation_aborted. A loop that sleeps between attempts therefore stops
// at its next await. Loops must not switch asio::this_coro::throw_if_cancelled off: that throw is what keeps
// a cancelled loop from spinning through sleeps that no longer wait.
class SystemTestClock final : public TestClock {
public:
    SystemTestClock() = default;

    asio::awaitable<Instant> now() override;
    asio::awaitable<void> sleep(Duration duration) override;
};

} // namespace nvr
