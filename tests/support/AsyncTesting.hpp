#pragma once

// Helpers for running coroutines to completion from a plain test body.

#include "Platform/Async/Asio.hpp"
#include "Platform/Async/EventLoopGroup.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace testing_support {

// An executor of `context` that takes no work count on it. A coroutine that awaits an operation of another
// event loop leaves that loop holding a work guard of the coroutine's executor: Asio's co_spawn posts the
// result back and only then, on the other loop's thread, lets the guard go. Were the guard counted on
// `context`, a fixture destroying `context` as soon as it has the result would race with that release.
// Nothing done through this executor touches `context` once its handlers have been posted.
class UntrackedExecutor {
public:
    explicit UntrackedExecutor(asio::io_context& context) noexcept : context_(&context) {}

    asio::io_context& query(asio::execution::context_t) const noexcept { return *context_; }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    UntrackedExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F> void execute(F&& function) const {
        asio::require(context_->get_executor(), asio::execution::blocking.never).execute(std::forward<F>(function));
    }

    friend bool operator==(const UntrackedExecutor& a, const UntrackedExecutor& b) noexcept {
        return a.context_ == b.context_;
    }
    friend bool operator!=(const UntrackedExecutor& a, const UntrackedExecutor& b) noexcept { return !(a == b); }

private:
    asio::io_context* context_;
};

// Returns once every thread of `group` has finished the handler it was running when this was called: each of
// them takes one of as many handlers, which wait for one another (and for this thread), so none takes two.
inline void quiesce(platform::EventLoopGroup& group) {
    // Shared with the handlers, which leave the latch after this thread may have returned.
    auto everyone = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(group.threadCount()) + 1);
    for (std::size_t i = 0; i < group.threadCount(); ++i) {
        asio::post(group.executor(), [everyone] { everyone->arrive_and_wait(); });
    }
    everyone->arrive_and_wait();
}

// Runs `task` on `context`, driving the context on the calling thread until the task ends, so that `context` may
// be destroyed as soon as this returns. Two things could still touch it from another thread then, both ended
// here: the task runs on an UntrackedExecutor (this call holds the context's work while it drives it), and the
// shared event-loop group, where the operations of the clients under test complete, is quiesced, so that its
// thread that handed the result over has left the context's wake-up (Asio signals after it unlocks).
template <class T> T runOn(asio::io_context& context, asio::awaitable<T> task) {
    auto future = asio::co_spawn(asio::any_io_executor(UntrackedExecutor(context)), std::move(task), asio::use_future);
    auto work = asio::make_work_guard(context);
    context.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (context.run_one_for(std::chrono::seconds(60)) == 0 &&
            future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            throw std::runtime_error("runOn: the task is stuck (no progress for 60 s)");
        }
    }
    quiesce(platform::EventLoopGroup::shared());
    return future.get();
}

// Runs what is ready on `context`, and what that makes ready, until nothing is. Tests driving a context by
// hand call it once their objects are gone: the cancellations those objects raised are queued there, and a
// task never told of them stays suspended, holding what it holds, when the program ends.
inline void runReadyWork(asio::io_context& context) {
    auto drain = [&context] {
        do {
            context.restart();
        } while (context.poll() > 0);
    };
    drain();
    // A thread of the shared group may still be handing a completion over (Asio signals after it unlocks);
    // once each has moved on, what they handed over runs too, and the context can go.
    quiesce(platform::EventLoopGroup::shared());
    drain();
}

namespace detail {
// co_spawn needs a default-constructible result; an optional is one whatever T is.
template <class T> asio::awaitable<std::optional<T>> asOptional(asio::awaitable<T> task) {
    co_return co_await std::move(task);
}
} // namespace detail

// Runs `task` on the group's threads and waits (at most `limit`, a safety net far above any step's time even
// under the sanitizers on a busy machine) for its result on this thread.
template <class T>
T runOn(platform::EventLoopGroup& group, asio::awaitable<T> task,
        std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    if constexpr (std::is_void_v<T> || std::is_default_constructible_v<T>) {
        auto future = asio::co_spawn(group.executor(), std::move(task), asio::use_future);
        if (future.wait_for(limit) != std::future_status::ready) {
            throw std::runtime_error("runOn: the task did not end in time");
        }
        return future.get();
    } else {
        return *runOn(group, detail::asOptional(std::move(task)), limit);
    }
}

} // namespace testing_support
