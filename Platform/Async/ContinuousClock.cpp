#include "Platform/Async/ContinuousClock.hpp"

#include <boost/asio/basic_waitable_timer.hpp>

#include <time.h>

namespace platform {

ContinuousClock::time_point ContinuousClock::now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(duration(static_cast<rep>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec));
}

asio::awaitable<void> ContinuousClock::sleepUntil(time_point deadline) {
    asio::basic_waitable_timer<ContinuousClock> timer(co_await asio::this_coro::executor, deadline);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> ContinuousClock::sleep(duration d) {
    // A wait of zero still goes through the timer, so a cancelled task that sleeps in a loop stops.
    co_await sleepUntil(now() + d);
}

} // namespace platform
