#pragma once

#include "Platform/Async/Asio.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// A multi-threaded event loop: one io_context run by a fixed set of threads.
// The process shares one (`shared()`); tests make private ones.
class EventLoopGroup {
public:
    // threadCount 0 means one thread per hardware thread, at least 2.
    explicit EventLoopGroup(std::size_t threadCount = 0);
    ~EventLoopGroup();

    EventLoopGroup(const EventLoopGroup&) = delete;
    EventLoopGroup& operator=(const EventLoopGroup&) = delete;

    // The process-wide group. Its threads are joined when the process exits normally.
    static EventLoopGroup& shared();

    asio::any_io_executor executor() { return context_.get_executor(); }
    asio::io_context& context() { return context_; }
    std::size_t threadCount() const { return threadCount_; }

    // True when the calling thread is one of this group's threads.
    bool isInLoopThread() { return context_.get_executor().running_in_this_thread(); }

    // Stops the loop and joins every thread. Pending work is abandoned. Safe to call twice; must not
    // be called from one of the group's own threads.
    void shutdown();

    static std::size_t defaultThreadCount();

private:
    asio::io_context context_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::size_t threadCount_;
    std::mutex shutdownMutex_;
};

} // namespace platform
