/*
 * Tests AsyncStream and AsyncThrowingStream. makeStream splits each one into a consumer that reads
 * with co_await next() and a copyable Continuation that yields elements, finishes the stream and
 * reports termination. A yield that finds no waiting consumer goes into a buffer governed by a
 * BufferingPolicy. The yield result says whether the element was enqueued, dropped, or refused
 * because the stream had already ended. The tests cover order across threads, the drop rules of
 * each policy, delivery of a failure, and each way a stream can end: finish, the last continuation
 * going away, the consumer being destroyed, or the waiting consumer being cancelled. They also
 * check that onTermination runs only once.
 */
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using platform::AsyncStream;
using platform::AsyncThrowingStream;
using platform::BufferingPolicy;
using platform::StreamTermination;
using testing_support::runOn;

namespace {

// Reads until next() returns an empty optional, which marks the end of the stream, and returns
// every element in arrival order. A throwing stream's failure propagates out of it.
template <class Stream>
asio::awaitable<std::vector<int>> drain(Stream& stream) {
    std::vector<int> out;
    while (auto value = co_await stream.next()) {
        out.push_back(*value);
    }
    co_return out;
}

// Lets the spawned consumer run until it is suspended in next().
void settle(asio::io_context& context) {
    // An io_context that ran out of work stays stopped, so restart is needed before poll. poll
    // then runs the ready handlers without blocking.
    context.restart();
    context.poll();
}

} // namespace

TEST(AsyncStream, DeliversEveryElementInOrderFromAnotherThread) {
    // Two loop threads run the consumer while one plain thread produces, so every yield crosses
    // threads.
    platform::EventLoopGroup group(2);
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    constexpr int count = 20000;
    // The producer thread holds its own copy of the continuation. finish after the last yield is
    // what lets drain end.
    std::thread producer([c = continuation] {
        for (int i = 0; i < count; ++i) {
            // Under the default unbounded policy every yield must be enqueued, never dropped.
            ASSERT_TRUE(c.yield(i).isEnqueued());
        }
        c.finish();
    });
    auto received = runOn(group, drain(stream));
    producer.join();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Checked element by element: a single producer's yields must arrive in exactly the order
        // they were made.
        ASSERT_EQ(received[i], i);
    }
}

// Describes one policy run: the yields made while nobody waits, the expected result kind of each
// yield, the elements dropped, the room reported after each enqueue, and what a consumer reads
// afterwards.
struct PolicyCase {
    std::string name;
    BufferingPolicy policy;
    std::vector<int> yields;
    // Per yield: 'e' enqueued, 'd' dropped (with the dropped element in `dropped`).
    std::string kinds;
    std::vector<int> dropped;
    std::vector<std::size_t> remaining; // for enqueued yields, in order
    std::vector<int> consumed;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class AsyncStreamPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(AsyncStreamPolicy, AppliesBufferingPolicyWhenNobodyWaits) {
    const auto& c = GetParam();
    auto [stream, continuation] = AsyncStream<int>::makeStream(c.policy);
    std::vector<int> dropped;
    std::vector<std::size_t> remaining;
    std::string kinds;
    for (int v : c.yields) {
        // No consumer exists yet, so each yield either fits the buffer or is dropped by the
        // policy. 't' marks a terminated result, which no case expects.
        auto r = continuation.yield(v);
        if (r.isEnqueued()) {
            kinds += 'e';
            // remaining is the room left in the buffer after this element. An unbounded buffer
            // reports the maximum size_t.
            remaining.push_back(r.remaining);
        } else if (r.isDropped()) {
            kinds += 'd';
            ASSERT_TRUE(r.droppedElement.has_value());
            dropped.push_back(*r.droppedElement);
        } else {
            kinds += 't';
        }
    }
    // Finishing before draining lets the drain read the buffered elements and then end.
    continuation.finish();
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(dropped, c.dropped);
    EXPECT_EQ(remaining, c.remaining);
    asio::io_context context;
    EXPECT_EQ(runOn(context, drain(stream)), c.consumed);
}

// The remaining count an unbounded buffer reports on every enqueue.
constexpr std::size_t unlimited = std::numeric_limits<std::size_t>::max();

// Example newest2: 1 and 2 are enqueued with room 1, then 0. Yielding 3 drops the oldest element,
// 1, and yielding 4 drops 2, leaving 3 and 4 to read. oldest2 keeps 1 and 2 and drops the incoming
// 3 and 4 instead. With a capacity of 0 every yield is dropped and hands back the element just
// yielded.
INSTANTIATE_TEST_SUITE_P(
    Policies, AsyncStreamPolicy,
    ::testing::Values(
        PolicyCase{"unbounded", BufferingPolicy::unbounded(), {1, 2, 3}, "eee", {}, {unlimited, unlimited, unlimited},
                   {1, 2, 3}},
        PolicyCase{"newest2", BufferingPolicy::bufferingNewest(2), {1, 2, 3, 4}, "eedd", {1, 2}, {1, 0}, {3, 4}},
        PolicyCase{"oldest2", BufferingPolicy::bufferingOldest(2), {1, 2, 3, 4}, "eedd", {3, 4}, {1, 0}, {1, 2}},
        PolicyCase{"newest0", BufferingPolicy::bufferingNewest(0), {1, 2}, "dd", {1, 2}, {}, {}},
        PolicyCase{"oldest0", BufferingPolicy::bufferingOldest(0), {1, 2}, "dd", {1, 2}, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(AsyncStream, WaitingConsumerTakesElementWithoutUsingTheBuffer) {
    asio::io_context context;
    // A buffer of one settles it. Had the first element used the buffer, the second yield under
    // bufferingNewest would have reported a drop instead of an enqueue.
    auto [stream, continuation] = AsyncStream<int>::makeStream(BufferingPolicy::bufferingNewest(1));
    std::vector<int> received;
    bool done = false;
    auto consumer = [&]() -> asio::awaitable<void> {
        received = co_await drain(stream);
        done = true;
    };
    // Detached, so the consumer's results reach the test only through the captured received and
    // done.
    asio::co_spawn(context, consumer(), asio::detached);
    settle(context); // consumer now waits in next()

    // The first element goes straight to the waiting consumer, so the buffer of one still has room.
    EXPECT_TRUE(continuation.yield(1).isEnqueued());
    EXPECT_TRUE(continuation.yield(2).isEnqueued());
    continuation.finish();
    // settle's poll left the context stopped when it ran out of work, so it is restarted before
    // run lets the consumer finish.
    context.restart();
    context.run();
    EXPECT_TRUE(done);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
}

TEST(AsyncStream, YieldAfterFinishIsRefused) {
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.finish();
    EXPECT_TRUE(continuation.yield(1).isTerminated());
}

TEST(AsyncStream, ThrowingStreamDeliversBufferedElementsThenTheFailureOnce) {
    asio::io_context context;
    auto [stream, continuation] = AsyncThrowingStream<int>::makeStream();
    continuation.yield(1);
    continuation.yield(2);
    // The failure queues behind the two buffered elements, so the consumer reads both before
    // next() throws.
    continuation.finish(std::make_exception_ptr(std::runtime_error("boom")));
    auto consume = [](AsyncThrowingStream<int>& s) -> asio::awaitable<std::string> {
        std::string log;
        try {
            while (auto v = co_await s.next()) {
                log += std::to_string(*v) + ",";
            }
            log += "end";
        } catch (const std::runtime_error& e) {
            log += std::string("threw ") + e.what();
        }
        // After the failure has been delivered the stream simply ends.
        auto after = co_await s.next();
        // ";end" is expected: the failure is thrown once, and the following next() returns an
        // empty optional.
        log += after ? ";more" : ";end";
        co_return log;
    };
    EXPECT_EQ(runOn(context, consume(stream)), "1,2,threw boom;end");
}

TEST(AsyncStream, FinishWakesAWaitingConsumerWithTheFailure) {
    platform::EventLoopGroup group(2);
    // The consumer runs on a strand, so a handler posted to that strand runs only once the
    // consumer has suspended.
    auto strand = asio::make_strand(group.executor());
    auto [stream, continuation] = AsyncThrowingStream<int>::makeStream();
    std::promise<void> tookOne;
    auto consume = [](AsyncThrowingStream<int>& s, std::promise<void>& tookOne) -> asio::awaitable<std::string> {
        try {
            // Only one element is ever yielded, so tookOne is set exactly once.
            while (co_await s.next()) {
                tookOne.set_value();
            }
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "no failure";
    };
    // use_future makes the coroutine's string, or its exception, available to the test thread.
    auto outcome = asio::co_spawn(strand, consume(stream, tookOne), asio::use_future);
    ASSERT_TRUE(continuation.yield(1).isEnqueued());
    // The 60 s limit only bounds a hang; the wait returns as soon as the element is taken.
    ASSERT_EQ(tookOne.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // From taking the element to waiting for the next the consumer does not leave its strand: a step queued
    // there behind it runs once it waits.
    std::promise<void> waiting;
    asio::post(strand, [&waiting] { waiting.set_value(); });
    ASSERT_EQ(waiting.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);

    // Finishing with an error while the consumer waits must wake it with that error, not with a
    // plain end.
    continuation.finish(std::make_exception_ptr(std::runtime_error("lost")));
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // The runtime_error's text returns through the consumer's catch block.
    EXPECT_EQ(outcome.get(), "lost");
}

TEST(AsyncStream, DroppingTheLastContinuationFinishesTheStream) {
    asio::io_context context;
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    {
        // After the move, the test relies on producer being the only continuation left. It goes
        // away at the closing brace, which finishes the stream, so drain ends after 7.
        auto producer = std::move(continuation);
        producer.yield(7);
    }
    EXPECT_EQ(runOn(context, drain(stream)), std::vector<int>{7});
}

TEST(AsyncStream, OnTerminationRunsOnceWithTheReason) {
    struct Case {
        const char* name;
        std::function<void(AsyncStream<int>&, AsyncStream<int>::Continuation&)> end;
        StreamTermination expected;
    };
    // finish twice checks that the callback fires only once. Destroying the consumer first gives
    // cancelled, and the later finish does not change that. Finishing first fixes the reason as
    // finished, even though the consumer is destroyed afterwards.
    std::vector<Case> cases = {
        {"finish", [](auto&, auto& c) { c.finish(); c.finish(); }, StreamTermination::finished},
        {"consumer destroyed",
         [](auto& s, auto& c) {
             { auto gone = std::move(s); }
             c.finish();
         },
         StreamTermination::cancelled},
        {"finish then consumer destroyed",
         [](auto& s, auto& c) {
             c.finish();
             { auto gone = std::move(s); }
         },
         StreamTermination::finished},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, continuation] = AsyncStream<int>::makeStream();
        std::vector<StreamTermination> calls;
        // Registered before the stream ends, so it fires during c.end.
        continuation.setOnTermination([&](StreamTermination t) { calls.push_back(t); });
        c.end(stream, continuation);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], c.expected);
        // Whatever the reason, the continuation refuses yields after the end.
        EXPECT_TRUE(continuation.yield(1).isTerminated());
    }
}

TEST(AsyncStream, OnTerminationSetAfterTheEndRunsAtOnce) {
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    continuation.finish();
    std::optional<StreamTermination> seen;
    // Set after finish, the callback runs within setOnTermination itself, so seen is filled before
    // the check.
    continuation.setOnTermination([&](StreamTermination t) { seen = t; });
    EXPECT_EQ(seen, StreamTermination::finished);
}

TEST(AsyncStream, CancellingTheWaitingConsumerEndsTheStream) {
    platform::EventLoopGroup group(2);
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    std::promise<StreamTermination> terminated;
    continuation.setOnTermination([&](StreamTermination t) { terminated.set_value(t); });
    std::promise<std::exception_ptr> ended;
    std::promise<void> tookOne;
    auto consumer = [](AsyncStream<int>& s, std::promise<void>& tookOne) -> asio::awaitable<void> {
        for (;;) {
            auto value = co_await s.next();
            if (!value) {
                break;
            }
            tookOne.set_value();
        }
    };
    // The completion handler receives the coroutine's exception_ptr. After cancel it must carry
    // operation_aborted.
    auto task = platform::spawn(asio::make_strand(group.executor()), consumer(stream, tookOne),
                                [&](std::exception_ptr e) { ended.set_value(e); });
    ASSERT_TRUE(continuation.yield(1).isEnqueued());
    ASSERT_EQ(tookOne.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // From taking the element to waiting for the next the consumer does not leave its strand, and the
    // cancellation is raised on that strand: it finds the consumer waiting again.
    task.cancel();
    auto endedFuture = ended.get_future();
    ASSERT_EQ(endedFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto error = endedFuture.get();
    // Cancellation surfaces as an exception, not as the consumer loop ending normally on an empty
    // value.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const boost::system::system_error& e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
    // Cancelling the waiting consumer counts as a cancelled termination, and the continuation
    // refuses yields afterwards.
    EXPECT_EQ(terminated.get_future().get(), StreamTermination::cancelled);
    EXPECT_TRUE(continuation.yield(2).isTerminated());
}

TEST(AsyncStream, ManyProducerThreadsLoseNothingUnbounded) {
    platform::EventLoopGroup group(2);
    auto [stream, continuation] = AsyncStream<int>::makeStream();
    // 8 threads of 5000 make 40000 elements. Thread t yields t*5000 through t*5000+4999, so v /
    // 5000 recovers the producer.
    constexpr int threads = 8, perThread = 5000;
    std::vector<std::thread> producers;
    {
        auto producer = std::move(continuation);
        for (int t = 0; t < threads; ++t) {
            // Each thread captures its own copy. The local producer is released at the closing
            // brace, so only the thread copies keep the stream open.
            producers.emplace_back([c = producer, t] {
                for (int i = 0; i < perThread; ++i) {
                    c.yield(t * perThread + i);
                }
            });
        }
    }
    // The stream finishes when the last producer thread drops its continuation.
    auto received = runOn(group, drain(stream));
    for (auto& p : producers) {
        p.join();
    }
    ASSERT_EQ(received.size(), static_cast<std::size_t>(threads * perThread));
    // Per producer, order is kept.
    std::vector<int> last(threads, -1);
    for (int v : received) {
        int t = v / perThread;
        ASSERT_GT(v, last[t]);
        last[t] = v;
    }
}
