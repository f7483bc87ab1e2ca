/*
 * Runs one io_context on a fixed pool of threads. A work guard keeps each thread's run() from
 * returning while the queue is empty. shutdown, also called by the destructor, drops that guard,
 * stops the context and joins the threads. OpenSSL's clean-up is registered before any thread
 * starts.
 */
#include "Platform/Async/EventLoopGroup.hpp"

#include "Platform/Async/ThreadCrypto.hpp"

#include <algorithm>
#include <stdexcept>

namespace platform {

std::size_t EventLoopGroup::defaultThreadCount() {
    // hardware_concurrency may report 0 when unknown, which gives 2; a 1-thread machine also gets
    // 2.
    return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

EventLoopGroup::EventLoopGroup(std::size_t threadCount)
    : context_(static_cast<int>(threadCount == 0 ? defaultThreadCount() : threadCount)),
      work_(asio::make_work_guard(context_)), threadCount_(threadCount == 0 ? defaultThreadCount() : threadCount) {
    startCryptoBeforeThreads();
    threads_.reserve(threadCount_);
    for (std::size_t i = 0; i < threadCount_; ++i) {
        threads_.emplace_back([this] { context_.run(); });
    }
}

EventLoopGroup::~EventLoopGroup() {
    shutdown();
}

EventLoopGroup& EventLoopGroup::shared() {
    static EventLoopGroup group;
    return group;
}

void EventLoopGroup::shutdown() {
    std::lock_guard lock(shutdownMutex_);
    if (threads_.empty()) {
        return;
    }
    // A loop thread would have to join itself here, so the call is refused instead.
    if (isInLoopThread()) {
        throw std::logic_error("EventLoopGroup::shutdown called from one of its own threads");
    }
    work_.reset();
    context_.stop();
    for (auto& t : threads_) {
        t.join();
    }
    // With the vector empty, a second call returns at the check above.
    threads_.clear();
}

} // namespace platform
