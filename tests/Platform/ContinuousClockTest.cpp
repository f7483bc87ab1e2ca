/*
 * Tests ContinuousClock. now() must fall between two direct CLOCK_BOOTTIME reads. The awaitable
 * sleep must wait at least the requested time and return at once for zero or negative durations.
 * When its spawned task is cancelled, the sleep must end with an exception.
 */
#include "Platform/Async/ContinuousClock.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <future>
#include <time.h>

using namespace std::chrono_literals;
using platform::ContinuousClock;
using testing_support::runOn;

TEST(ContinuousClock, ReadsTheBootTimeClock) {
    // Reading the boot-time clock just before and just after brackets now(), so the check holds
    // however much time passes between the calls.
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    auto before = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    auto now = ContinuousClock::now().time_since_epoch();
    clock_gettime(CLOCK_BOOTTIME, &ts);
    auto after = std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(ContinuousClock, SleepWaitsAtLeastTheDuration) {
    platform::EventLoopGroup group(2);
    auto measure = []() -> asio::awaitable<ContinuousClock::duration> {
        auto start = ContinuousClock::now();
        co_await ContinuousClock::sleep(30ms);
        co_return ContinuousClock::now() - start;
    };
    // Only a lower bound is checked, since the wake-up may come later than requested.
    EXPECT_GE(runOn(group, measure()), 30ms);
}

TEST(ContinuousClock, NonPositiveSleepReturnsAtOnce) {
    asio::io_context context;
    auto both = []() -> asio::awaitable<int> {
        co_await ContinuousClock::sleep(0ns);
        co_await ContinuousClock::sleep(-5s);
        co_return 1;
    };
    EXPECT_EQ(testing_support::runOn(context, both()), 1);
}

TEST(ContinuousClock, SleepIsCancellable) {
    platform::EventLoopGroup group(2);
    std::promise<std::exception_ptr> ended;
    // A two-hour sleep would hang the test unless cancel interrupts it.
    auto handle = platform::spawn(group.executor(), ContinuousClock::sleep(std::chrono::hours(2)),
                                  [&](std::exception_ptr e) { ended.set_value(e); });
    handle.cancel();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    // A non-null exception_ptr shows that the sleep ended through cancellation, not by completing.
    EXPECT_TRUE(future.get());
}
