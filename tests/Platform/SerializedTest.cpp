#include "Platform/Async/Serialized.hpp"
#include "Platform/Async/ContinuousClock.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testing_support::runOn;

namespace {

// Deliberately unsynchronised state: only the strand keeps it consistent.
class Ledger : public platform::SerializedObject {
public:
    using SerializedObject::SerializedObject;

    asio::awaitable<long> deposit(long amount) {
        return serialized([this, amount]() -> asio::awaitable<long> {
            if (busy_) {
                ++overlaps_;
            }
            busy_ = true;
            long before = balance_;
            std::this_thread::yield(); // widen the window in which an overlap would show
            balance_ = before + amount;
            history_.push_back(amount);
            busy_ = false;
            co_return balance_;
        });
    }

    // Suspends half-way, after raising `started`, until `release` is raised; other operations may run meanwhile.
    asio::awaitable<std::string> slowRead(std::atomic<bool>& started, std::atomic<bool>& release) {
        return serialized([this, &started, &release]() -> asio::awaitable<std::string> {
            long before = balance_;
            started = true;
            while (!release) {
                co_await platform::ContinuousClock::sleep(1ms);
            }
            co_return std::to_string(before) + "->" + std::to_string(balance_);
        });
    }

    // Raises `started` once the operation runs, then sleeps for an hour.
    asio::awaitable<void> wait(std::atomic<bool>& started) {
        return serialized([&started]() -> asio::awaitable<void> {
            started = true;
            co_await platform::ContinuousClock::sleep(std::chrono::hours(1));
        });
    }

    // A result type with no default constructor.
    struct Snapshot {
        explicit Snapshot(long b) : balance(b) {}
        long balance;
    };
    asio::awaitable<Snapshot> snapshot() {
        return serialized([this]() -> asio::awaitable<Snapshot> { co_return Snapshot(balance_); });
    }

    long overlaps() const { return overlaps_; }
    std::size_t historySize() const { return history_.size(); }

private:
    long balance_ = 0;
    long overlaps_ = 0;
    bool busy_ = false;
    std::vector<long> history_;
};

} // namespace

TEST(SerializedObject, EightThreadsHammeringOneObjectKeepItConsistent) {
    platform::EventLoopGroup group(8);
    Ledger ledger(group.executor());
    constexpr int threads = 8, perThread = 2000;
    std::vector<std::thread> callers;
    for (int t = 0; t < threads; ++t) {
        callers.emplace_back([&] {
            auto many = [](Ledger& l) -> asio::awaitable<void> {
                for (int i = 0; i < perThread; ++i) {
                    co_await l.deposit(1);
                }
            };
            // Each caller runs on the group itself (not on the ledger's strand).
            asio::co_spawn(group.executor(), many(ledger), asio::use_future).get();
        });
    }
    for (auto& c : callers) {
        c.join();
    }
    auto balance = [](Ledger& l) -> asio::awaitable<long> { co_return (co_await l.snapshot()).balance; };
    EXPECT_EQ(runOn(group, balance(ledger)), threads * perThread);
    EXPECT_EQ(ledger.overlaps(), 0);
    EXPECT_EQ(ledger.historySize(), static_cast<std::size_t>(threads * perThread));
}

TEST(SerializedObject, OperationsInterleaveAtAwaits) {
    platform::EventLoopGroup group(2);
    Ledger ledger(group.executor());
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    auto scenario = [&started, &release](Ledger& l) -> asio::awaitable<std::string> {
        auto ex = co_await asio::this_coro::executor;
        auto pending = asio::co_spawn(ex, l.slowRead(started, release), asio::use_future);
        while (!started) {
            co_await platform::ContinuousClock::sleep(1ms);
        }
        co_await l.deposit(5); // can only end while slowRead is suspended
        release = true;
        while (pending.wait_for(0s) != std::future_status::ready) {
            co_await platform::ContinuousClock::sleep(1ms);
        }
        co_return pending.get();
    };
    EXPECT_EQ(runOn(group, scenario(ledger)), "0->5");
}

TEST(SerializedObject, CallerCancellationReachesTheOperation) {
    platform::EventLoopGroup group(2);
    Ledger ledger(group.executor());
    std::promise<std::exception_ptr> ended;
    std::atomic<bool> started{false};
    auto handle = platform::spawn(asio::make_strand(group.executor()), ledger.wait(started),
                                  [&](std::exception_ptr e) { ended.set_value(e); });
    // Cancelled only once the operation runs: a task cancelled before would end the same way without it.
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!started && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(started) << "the operation never ran";
    handle.cancel();
    auto future = ended.get_future();
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
    auto error = future.get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    // The object still serves later callers.
    EXPECT_EQ(runOn(group, ledger.deposit(3)), 3);
}

// The caller is cancelled from the operation's strand just before the operation ends, so the
// forwarded cancellation races the caller's resumption on another thread. Each round must end cleanly
// (with the result or with operation_aborted); under AddressSanitizer a forwarded cancellation that
// outlives its signal shows as a use after free within a few hundred rounds.
TEST(SerializedObject, CancellationRacingTheEndOfAnOperationOnAnotherStrandIsSafe) {
    platform::EventLoopGroup group(4);
    for (int round = 0; round < 3000; ++round) {
        platform::Strand other = asio::make_strand(group.executor());
        platform::TaskHandle handle;
        std::mutex handleMutex; // the task may run before spawn has returned the handle
        auto caller = [&]() -> asio::awaitable<int> {
            co_return co_await platform::onStrand(other, [&]() -> asio::awaitable<int> {
                co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
                {
                    std::lock_guard lock(handleMutex);
                    handle.cancel();
                }
                co_return 7;
            });
        };
        std::promise<std::exception_ptr> ended;
        auto future = ended.get_future();
        {
            std::lock_guard lock(handleMutex);
            handle = platform::spawn(group.executor(), caller(), [&](std::exception_ptr e) { ended.set_value(e); });
        }
        ASSERT_EQ(future.wait_for(10s), std::future_status::ready) << "round " << round;
        if (auto error = future.get()) {
            try {
                std::rethrow_exception(error);
            } catch (const boost::system::system_error& e) {
                EXPECT_EQ(e.code(), asio::error::operation_aborted) << "round " << round;
            }
        }
    }
}
