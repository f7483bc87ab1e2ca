#pragma once

// File and codec work that blocks runs on a small pool of threads of its own, so that a caller on an
// event loop only waits for the result.

#include "Platform/Async/Asio.hpp"
#include "Platform/Async/Task.hpp"

#include <boost/asio/thread_pool.hpp>

#include <type_traits>
#include <utility>

namespace nvr {

asio::thread_pool& blockingWorkPool();

namespace detail {
// A coroutine's parameters live in its frame, so `work` outlives the caller's temporary.
template <class Work> auto runWork(Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
    co_return work();
}
} // namespace detail

// Runs `work()` on the pool and resumes the caller on its own executor with the result or the exception.
// Each call gets a strand of its own, so calls still run side by side, and a caller's cancellation
// crosses over safely (see platform::detail::awaitOn).
template <class Work> auto runBlocking(Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
    co_return co_await platform::detail::awaitOn(asio::make_strand(blockingWorkPool().get_executor()),
                                                 detail::runWork(std::move(work)));
}

} // namespace nvr
