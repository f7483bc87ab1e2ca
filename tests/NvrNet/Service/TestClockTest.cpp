/*
 * Checks the two TestClock implementations. SystemTestClock sleeps in real time. ManualTestClock's
 * time moves only when advance is called, and that call resumes the sleepers whose deadlines it
 * reaches. Clock coroutines run on a two-thread EventLoopGroup through runOn or platform::spawn.
 * Promises and futures synchronise the test thread with those tasks, and each blocking wait is
 * bounded at 60 seconds. Several tests pin down how cancellation meets a sleep: it neither wakes a
 * sleep early nor throws from it, and the abort surfaces only at a later await.
 */
#include "NvrNet/Service/TestClock.hpp"
#include "NvrNet/Video/ManualTestClock.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nvr::ManualTestClock;
using nvr::SystemTestClock;
using nvr::TestClock;

// True when the task ended because it was cancelled.
bool endedByCancellation(std::exception_ptr error) {
    // Rethrowing is the only way to inspect what the exception_ptr holds. A null pointer means the
    // task ended normally.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const boost::system::system_error& e) {
        // A system_error counts as cancellation only when its code is operation_aborted.
        return e.code() == asio::error::operation_aborted;
    }
    return false;
}

class SystemTestClockTest : public ::testing::Test {
protected:
    // Two threads, so a task can resume on a thread other than the one that started it.
    platform::EventLoopGroup group{2};
    SystemTestClock clock;
};

TEST_F(SystemTestClockTest, NowNeverGoesBackwardsAndAZeroSleepReturns) {
    auto first = testing_support::runOn(group, clock.now());
    // Zero and negative durations must return without hanging.
    testing_support::runOn(group, clock.sleep(0s));
    testing_support::runOn(group, clock.sleep(-1s));
    testing_support::runOn(group, clock.sleep(1ms));
    auto second = testing_support::runOn(group, clock.now());
    // The 1 ms sleep between the readings guarantees a gap of at least 1 ms.
    EXPECT_GE(second - first, 1ms);
}

TEST_F(SystemTestClockTest, CancellingASleepEndsItNormallyAndTheNextAwaitThrows) {
    std::promise<void> sleeping;
    std::atomic<bool> returned{false};
    std::promise<std::exception_ptr> outcome;
    auto body = [](SystemTestClock& clock, std::promise<void>& sleeping,
                   std::atomic<bool>& returned) -> asio::awaitable<void> {
        sleeping.set_value();
        co_await clock.sleep(1h);
        // Reached only because cancelling the sleep ends it normally instead of throwing.
        returned = true;
        // The next await is where the pending cancellation throws operation_aborted, which ends
        // the task.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    };
    // The completion handler receives the task's final exception, null if it finished normally.
    auto task = platform::spawn(group.executor(), body(clock, sleeping, returned),
                                [&](std::exception_ptr error) { outcome.set_value(error); });
    sleeping.get_future().wait();
    task.cancel();
    auto future = outcome.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(returned);
    EXPECT_TRUE(endedByCancellation(future.get()));
}

TEST_F(SystemTestClockTest, ASleepInAnAlreadyCancelledTaskReturnsAtOnce) {
    std::promise<void> waiting;
    std::promise<std::chrono::nanoseconds> slept;
    auto body = [](SystemTestClock& clock, std::promise<void>& waiting,
                   std::promise<std::chrono::nanoseconds>& slept) -> asio::awaitable<void> {
        // Awaits in this task stop throwing on cancellation, so the body can go on to the clock's
        // sleep after it has been cancelled.
        co_await asio::this_coro::throw_if_cancelled(false);
        asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
        waiting.set_value();
        // as_tuple hands the abort back as a value instead of throwing it.
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable)); // ended by the cancellation
        auto start = platform::ContinuousClock::now();
        co_await clock.sleep(1h);
        slept.set_value(platform::ContinuousClock::now() - start);
    };
    auto task = platform::spawn(group.executor(), body(clock, waiting, slept));
    waiting.get_future().wait();
    task.cancel();
    auto future = slept.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    // Nowhere near the hour asked for, however long a busy machine kept the task from running.
    EXPECT_LT(future.get(), 30s);
}

// ---- ManualTestClock ----

class ManualTestClockTest : public ::testing::Test {
protected:
    platform::EventLoopGroup group{2};
    // Starting at 100 s keeps the clock's reading distinct from a zero instant.
    const TestClock::Instant start = TestClock::Instant(100s);
    std::shared_ptr<ManualTestClock> clock = std::make_shared<ManualTestClock>(group.executor(), start);

    // The sleepers' tasks share one strand, so their continuations run in the order the clock resumed them;
    // on the group's two threads they could note their names in either order.
    platform::Strand sleepers = asio::make_strand(group.executor());
    std::mutex mutex;
    std::vector<std::string> woke;
    std::vector<platform::TaskHandle> tasks;
    std::vector<std::shared_future<void>> done;

    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    // Starts a task that sleeps `duration` on the clock and then notes `name`; returns once the sleep is waiting.
    void startSleeper(std::string name, TestClock::Duration duration, bool cancelAfterStart = false) {
        auto finished = std::make_shared<std::promise<void>>();
        done.push_back(finished->get_future().share());
        // The count before starting lets the loop below tell when this sleeper has registered.
        const auto waitingBefore = run(clock->sleeperCount());
        auto body = [](std::shared_ptr<ManualTestClock> clock, TestClock::Duration duration, std::string name,
                       std::mutex& mutex, std::vector<std::string>& woke) -> asio::awaitable<void> {
            co_await clock->sleep(duration);
            std::lock_guard lock(mutex);
            woke.push_back(name);
        };
        tasks.push_back(platform::spawn(sleepers, body(clock, duration, name, mutex, woke),
                                        [finished](std::exception_ptr) { finished->set_value(); }));
        // Spinning until the count rises ensures the sleep is registered before the test advances.
        // Otherwise an advance could pass before the sleeper joins.
        while (run(clock->sleeperCount()) == waitingBefore) {
            std::this_thread::yield();
        }
        if (cancelAfterStart) {
            // Cancelling only after registration means the cancellation reaches a sleep that is
            // already waiting.
            tasks.back().cancel();
        }
    }
    std::vector<std::string> wokeSoFar() {
        std::lock_guard lock(mutex);
        return woke;
    }
    // An ASSERT in a void helper only leaves the helper; the calling test still records the
    // failure.
    void waitDone(std::size_t index) { ASSERT_EQ(done.at(index).wait_for(60s), std::future_status::ready); }
};

TEST_F(ManualTestClockTest, NowIsTheStartUntilAdvanced) {
    EXPECT_EQ(run(clock->now()), start);
    // now becomes start + 3 s, that is 103 s.
    run(clock->advance(3s));
    EXPECT_EQ(run(clock->now()), start + 3s);
}

TEST_F(ManualTestClockTest, ASleeperWakesOnlyOnceAnAdvanceReachesItsDeadline) {
    startSleeper("a", 1s);
    // 500 ms is short of the 1 s deadline, so the sleeper stays registered.
    run(clock->advance(500ms));
    EXPECT_EQ(run(clock->sleeperCount()), 1u);
    run(clock->advance(500ms));
    waitDone(0);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"a"}));
}

TEST_F(ManualTestClockTest, AZeroSleepWaitsForTheNextAdvanceEvenOfZero) {
    startSleeper("zero", 0s);
    startSleeper("negative", -1s);
    EXPECT_EQ(run(clock->sleeperCount()), 2u);
    // Even a zero advance wakes sleepers whose deadline is at or before the current time.
    run(clock->advance(0s));
    waitDone(0);
    waitDone(1);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"zero", "negative"}));
}

TEST_F(ManualTestClockTest, DueSleepersResumeInTheOrderTheyStartedAndTheOthersStayInPlace) {
    startSleeper("two", 2s);
    startSleeper("one", 1s);
    startSleeper("three", 3s);
    startSleeper("four", 4s);
    // The 2 s advance reaches the deadlines of "two" and "one". They resume in start order, not
    // deadline order, while "three" and "four" stay registered.
    run(clock->advance(2s));
    waitDone(0);
    waitDone(1);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"two", "one"}));
    EXPECT_EQ(run(clock->sleeperCount()), 2u);
    // now reaches start + 4 s, which covers both remaining deadlines.
    run(clock->advance(2s));
    waitDone(2);
    waitDone(3);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"two", "one", "three", "four"}));
}

TEST_F(ManualTestClockTest, ASleepMeasuresFromTheAdvancedTime) {
    run(clock->advance(5s));
    // The deadline is measured from the advanced time: start + 5 s + 1 s.
    startSleeper("a", 1s);
    run(clock->advance(1s));
    waitDone(0);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"a"}));
}

TEST_F(ManualTestClockTest, ACancelledSleeperWaitsUntilDueAndThenReturnsWithoutThrowing) {
    startSleeper("cancelled", 2s, true);
    // The cancelled sleeper is still waiting after 1 s.
    run(clock->advance(1s));
    EXPECT_EQ(run(clock->sleeperCount()), 1u);
    EXPECT_TRUE(wokeSoFar().empty());
    // At its deadline it returns without throwing, so the body goes on to record its name.
    run(clock->advance(1s));
    waitDone(0);
    EXPECT_EQ(wokeSoFar(), (std::vector<std::string>{"cancelled"}));
}

} // namespace
