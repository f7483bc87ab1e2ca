/*
 * Tests spawning, cancelling and combining asio coroutines through platform::spawn, its handle,
 * checkCancellation and runConcurrently on a two-thread EventLoopGroup. Each test starts a
 * coroutine and then cancels it, drops or detaches its handle, or lets one branch fail. The test
 * thread learns how the task ended through the completion callback, which an Ended object turns
 * into a future it can block on. isAbort then tells a cancellation (asio operation_aborted) apart
 * from a normal end or any other error.
 */
#include "Platform/Async/ContinuousClock.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;
using platform::ContinuousClock;
using testing_support::runOn;

namespace {

// Rethrows to inspect the stored exception. A null pointer (normal end) and any exception other
// than a system_error carrying operation_aborted both count as not aborted.
bool isAbort(std::exception_ptr e) {
    if (!e) {
        return false;
    }
    try {
        std::rethrow_exception(e);
    } catch (const boost::system::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

// The hour-long sleep keeps the task suspended for the whole test, so in practice it ends only
// through cancellation.
asio::awaitable<void> sleepForAnHour() { co_await ContinuousClock::sleep(std::chrono::hours(1)); }

// Bridges the completion callback to the test thread: the callback sets the promise and wait
// blocks on its future. The lambda captures this, so each test declares its Ended before spawning
// the task.
struct Ended {
    std::promise<std::exception_ptr> promise;
    // Relies on promise being declared first, so it is already constructed when get_future runs.
    std::future<std::exception_ptr> future = promise.get_future();
    std::function<void(std::exception_ptr)> callback() {
        return [this](std::exception_ptr e) { promise.set_value(e); };
    }
    std::exception_ptr wait() {
        // The 60 s bound turns a task that never ends into a thrown error instead of a hung test
        // run.
        if (future.wait_for(60s) != std::future_status::ready) {
            throw std::runtime_error("task did not end");
        }
        return future.get();
    }
};

} // namespace

TEST(Task, CancelStopsASleepingTask) {
    platform::EventLoopGroup group(2);
    Ended ended;
    auto handle = platform::spawn(group.executor(), sleepForAnHour(), ended.callback());
    handle.cancel();
    EXPECT_TRUE(isAbort(ended.wait()));
    // The callback has already fired at this point, so the handle must report the task as done.
    EXPECT_TRUE(handle.isDone());
}

TEST(Task, DestroyingTheHandleCancelsTheTask) {
    platform::EventLoopGroup group(2);
    Ended ended;
    { auto handle = platform::spawn(group.executor(), sleepForAnHour(), ended.callback()); }
    // cancel was never called; the handle only went out of scope in the block above, so an abort
    // here comes from its destruction.
    EXPECT_TRUE(isAbort(ended.wait()));
}

TEST(Task, DetachedTaskRunsToItsEnd) {
    platform::EventLoopGroup group(2);
    Ended ended;
    std::atomic<bool> ran{false};
    auto work = [](std::atomic<bool>& flag) -> asio::awaitable<void> {
        co_await ContinuousClock::sleep(10ms);
        flag = true;
    };
    { platform::spawn(group.executor(), work(ran), ended.callback()).detach(); }
    // After detach, destroying the handle at the end of the block does not cancel, so the task
    // finishes its 10 ms sleep and reports a null exception.
    EXPECT_EQ(ended.wait(), nullptr);
    EXPECT_TRUE(ran);
}

TEST(Task, CooperativeCheckSeesCancellation) {
    platform::EventLoopGroup group(2);
    Ended ended;
    std::atomic<int> rounds{0};
    // A computation that never awaits anything cancellable; it polls instead.
    auto busy = [](std::atomic<int>& n) -> asio::awaitable<void> {
        for (;;) {
            co_await platform::checkCancellation();
            ++n;
            // Posting to its own executor suspends the coroutine once per round; without it the
            // loop would never give up the executor.
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        }
    };
    auto handle = platform::spawn(asio::make_strand(group.executor()), busy(rounds), ended.callback());
    // Waiting for ten rounds makes the cancel land on a loop that is already running, not on a
    // task that has not started.
    while (rounds.load() < 10) {
        std::this_thread::yield();
    }
    handle.cancel();
    EXPECT_TRUE(isAbort(ended.wait()));
}

TEST(Task, RunConcurrentlyWaitsForEveryLoop) {
    platform::EventLoopGroup group(2);
    auto body = []() -> asio::awaitable<std::string> {
        std::string order;
        auto step = [](std::string& log, std::chrono::milliseconds d, char c) -> asio::awaitable<void> {
            co_await ContinuousClock::sleep(d);
            log += c;
        };
        co_await platform::runConcurrently(step(order, 30ms, 'a'), step(order, 1ms, 'b'), step(order, 15ms, 'c'));
        co_return order;
    };
    // Every loop has finished when it returns; the order they finished in depends on how busy the machine is.
    auto order = runOn(group, asio::co_spawn(asio::make_strand(group.executor()), body(), asio::use_awaitable));
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, "abc");
}

TEST(Task, RunConcurrentlyCancelsTheOthersWhenOneFails) {
    platform::EventLoopGroup group(2);
    auto body = []() -> asio::awaitable<std::string> {
        int cancelled = 0;
        auto loop = [](int& c) -> asio::awaitable<void> {
            try {
                co_await ContinuousClock::sleep(std::chrono::hours(1));
            } catch (const boost::system::system_error&) {
                ++c;
                // Rethrowing makes the cancelled loop end with its error rather than complete
                // normally.
                throw;
            }
        };
        auto failing = []() -> asio::awaitable<void> {
            co_await ContinuousClock::sleep(5ms);
            throw std::runtime_error("loop failed");
        };
        try {
            co_await platform::runConcurrently(loop(cancelled), failing(), loop(cancelled));
        } catch (const std::runtime_error& e) {
            // The text reads "cancelled 2" only if both hour-long loops had caught their
            // cancellation before the failure reached this handler.
            co_return std::string(e.what()) + " / cancelled " + std::to_string(cancelled);
        }
        co_return "no failure";
    };
    EXPECT_EQ(runOn(group, asio::co_spawn(asio::make_strand(group.executor()), body(), asio::use_awaitable)),
              "loop failed / cancelled 2");
}

TEST(Task, CancellingTheParentCancelsEveryConcurrentLoop) {
    platform::EventLoopGroup group(2);
    std::atomic<int> started{0};
    std::atomic<int> cancelled{0};
    auto loop = [](std::atomic<int>& s, std::atomic<int>& c) -> asio::awaitable<void> {
        try {
            ++s;
            co_await ContinuousClock::sleep(std::chrono::hours(1));
        } catch (const boost::system::system_error&) {
            ++c;
            throw;
        }
    };
    Ended ended;
    auto handle = platform::spawn(
        asio::make_strand(group.executor()),
        platform::runConcurrently(loop(started, cancelled), loop(started, cancelled), loop(started, cancelled)),
        ended.callback());
    // The loops run on the task's strand, where the cancellation is raised too: once all three have started,
    // it finds each of them asleep.
    while (started.load() < 3) {
        std::this_thread::yield();
    }
    handle.cancel();
    EXPECT_TRUE(isAbort(ended.wait()));
    // Each of the three loops must have seen the cancellation in its own catch block.
    EXPECT_EQ(cancelled.load(), 3);
}
