#pragma once

// Helpers for running coroutines to completion from a plain test body.

#include "Platform/Async/Asio.hpp"
#include "Platform/Async/EventLoopGroup.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace testing_support {

// Runs `task` on `context`, driving the context on the calling thread until the task ends.
template <class T> T runOn(asio::io_context& context, asio::awaitable<T> task) {
    auto future = asio::co_spawn(context, std::move(task), asio::use_future);
    context.restart();
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        if (context.run_one_for(std::chrono::seconds(10)) == 0 &&
            future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            throw std::runtime_error("runOn: the task is stuck (no work left or no progress for 10 s)");
        }
    }
    return future.get();
}

// Runs what is ready on `context`, and what that makes ready, until nothing is. Tests driving a context by
// hand call it once their objects are gone: the cancellations those objects raised are queued there, and a
// task never told of them stays suspended, holding what it holds, when the program ends.
inline void runReadyWork(asio::io_context& context) {
    do {
        context.restart();
    } while (context.poll() > 0);
}

namespace detail {
// co_spawn needs a default-constructible result; an optional is one whatever T is.
template <class T> asio::awaitable<std::optional<T>> asOptional(asio::awaitable<T> task) {
    co_return co_await std::move(task);
}
} // namespace detail

// Runs `task` on the group's threads and waits (at most `limit`) for its result on this thread.
template <class T>
T runOn(platform::EventLoopGroup& group, asio::awaitable<T> task,
        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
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
