#include "NvrNet/Service/TestClock.hpp"

#include <boost/system/system_error.hpp>

namespace nvr {

asio::awaitable<TestClock::Instant> SystemTestClock::now() {
    co_return platform::ContinuousClock::now();
}

asio::awaitable<void> SystemTestClock::sleep(Duration duration) {
    // A task cancelled before the sleep would otherwise start a timer that no later signal interrupts.
    // Read directly: awaiting anything else in a cancelled task would throw here.
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none) {
        co_return;
    }
    try {
        co_await platform::ContinuousClock::sleep(duration);
    } catch (const boost::system::system_error& error) {
        if (error.code() != asio::error::operation_aborted) {
            throw;
        }
    }
}

} // namespace nvr
