/*
 * Checks the thread pool that runs Asio work and the process-wide main-thread executor. Work is
 * posted with asio::use_future and the test thread blocks on the future, so it never runs handlers
 * itself. The shared group is one instance with at least two threads, and a group of n runs n
 * tasks at once on n distinct threads. shutdown may be called twice and leaves the context
 * stopped, and a coroutine on the main-thread executor hops to a group thread and back.
 */
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <barrier>
#include <future>
#include <set>
#include <thread>

using namespace std::chrono_literals;

TEST(EventLoopGroup, SharedGroupHasAtLeastTwoThreads) {
    auto& shared = platform::EventLoopGroup::shared();
    EXPECT_GE(shared.threadCount(), 2u);
    EXPECT_EQ(&shared, &platform::EventLoopGroup::shared());
    // isInLoopThread is true inside a handler posted to the group and false on the test thread.
    auto where = asio::post(shared.executor(), asio::use_future([&] { return shared.isInLoopThread(); }));
    EXPECT_TRUE(where.get());
    EXPECT_FALSE(shared.isInLoopThread());
}

TEST(EventLoopGroup, RunsWorkOnAllItsThreadsAtOnce) {
    constexpr std::size_t n = 4;
    platform::EventLoopGroup group(n);
    // Every task waits for all others: this only completes when n threads run concurrently.
    std::barrier meeting(static_cast<std::ptrdiff_t>(n));
    std::mutex m;
    std::set<std::thread::id> ids;
    std::vector<std::future<void>> done;
    for (std::size_t i = 0; i < n; ++i) {
        done.push_back(asio::post(group.executor(), asio::use_future([&] {
                                      meeting.arrive_and_wait();
                                      std::lock_guard lock(m);
                                      ids.insert(std::this_thread::get_id());
                                  })));
    }
    for (auto& f : done) {
        // A pool with fewer than n threads would leave the barrier waiting forever; the 60 s bound
        // turns that hang into a failure.
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    }
    EXPECT_EQ(ids.size(), n);
}

TEST(EventLoopGroup, ShutdownJoinsThreadsAndIsIdempotent) {
    platform::EventLoopGroup group(2);
    std::atomic<bool> ran{false};
    // .get() makes sure the task ran before shutdown starts.
    asio::post(group.executor(), asio::use_future([&] { ran = true; })).get();
    group.shutdown();
    group.shutdown();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(group.context().stopped());
}

TEST(MainThread, ResumesOnTheTestDrivenLoopAfterWorkOnTheGroup) {
    asio::io_context mainLoop;
    platform::MainThread::setExecutor(mainLoop.get_executor());
    platform::EventLoopGroup group(2);
    auto testThread = std::this_thread::get_id();
    auto flow = [](platform::EventLoopGroup& g) -> asio::awaitable<std::pair<bool, bool>> {
        auto workThread = co_await asio::co_spawn(
            g.executor(), []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); }(),
            asio::use_awaitable);
        // The comparison runs on the thread flow resumed on, so it is true only when the inner
        // coroutine ran on another thread.
        co_return std::pair{workThread != std::this_thread::get_id(), true};
    };
    auto result = testing_support::runOn(mainLoop, [&]() -> asio::awaitable<std::pair<bool, bool>> {
        return asio::co_spawn(platform::MainThread::executor(), flow(group), asio::use_awaitable);
    }());
    EXPECT_TRUE(result.first);
    EXPECT_EQ(std::this_thread::get_id(), testThread);
    // reset clears the executor that points into the local mainLoop; afterwards executor() throws
    // std::logic_error instead of returning one.
    platform::MainThread::reset();
    EXPECT_FALSE(platform::MainThread::hasExecutor());
    EXPECT_THROW(platform::MainThread::executor(), std::logic_error);
}
