#pragma once

#include "Platform/Async/Asio.hpp"

#include <chrono>
#include <cstdint>

namespace platform {

// The continuous monotonic clock: CLOCK_BOOTTIME, which keeps counting while the machine sleeps.
// A std::chrono clock, so instants and durations are the standard types (durations in nanoseconds).
struct ContinuousClock {
    using rep = std::int64_t;
    using period = std::nano;
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<ContinuousClock, duration>;
    static constexpr bool is_steady = true;

    static time_point now() noexcept;

    // Suspends the calling coroutine for `d` (zero or less completes at once). Cancelling the awaiting task
    // ends the wait early with asio::error::operation_aborted thrown as boost::system::system_error.
    static asio::awaitable<void> sleep(duration d);
    static asio::awaitable<void> sleepUntil(time_point deadline);
};

using ContinuousInstant = ContinuousClock::time_point;

} // namespace platform
