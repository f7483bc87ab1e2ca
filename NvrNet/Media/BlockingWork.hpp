#pragma once

// File and codec work that blocks runs on a small pool of threads of its own, so that a caller on an
// event loop only waits for the result.

#include "Platform/Async/Asio.hpp"

#include <boost/asio/thread_pool.hpp>

#include <type_traits>
#include <utility>

namespace nvr {

asio::thread_pool& blockingWorkPool();

// Runs `work()` on the pool and resumes the caller on its own executor with the result or the exception.
template <class Work> auto runBlocking(Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
    using T = std::invoke_result_t<Work&>;
    // co_spawn keeps the function object alive in the spawned coroutine's frame.
    co_return co_await asio::co_spawn(
        blockingWorkPool().get_executor(),
        [work = std::move(work)]() mutable -> asio::awaitable<T> { co_return work(); }, asio::use_awaitable);
}

} // namespace nvr
