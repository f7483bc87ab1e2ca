/*
 * Holds one process-wide executor behind a mutex, so installing, reading and clearing it may
 * happen on any thread.
 */
#include "Platform/Async/MainThread.hpp"

#include <mutex>
#include <stdexcept>

namespace platform {

namespace {
std::mutex mainMutex;
// A default-constructed any_io_executor tests false, which is how "nothing installed" is
// recognised.
asio::any_io_executor& installed() {
    static asio::any_io_executor executor;
    return executor;
}
} // namespace

asio::any_io_executor MainThread::executor() {
    std::lock_guard lock(mainMutex);
    if (!installed()) {
        throw std::logic_error("no main-thread executor installed");
    }
    // A copy is returned while the lock is held.
    return installed();
}

void MainThread::setExecutor(asio::any_io_executor executor) {
    std::lock_guard lock(mainMutex);
    installed() = std::move(executor);
}

bool MainThread::hasExecutor() {
    std::lock_guard lock(mainMutex);
    return static_cast<bool>(installed());
}

void MainThread::reset() {
    std::lock_guard lock(mainMutex);
    installed() = asio::any_io_executor();
}

} // namespace platform
