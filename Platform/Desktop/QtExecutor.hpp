#pragma once

#include "Platform/Async/Asio.hpp"

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <memory>
#include <utility>

namespace platform::desktop {

// The execution context behind QtExecutor: the GUI thread's event loop.
class QtExecutionContext : public asio::execution_context {
public:
    static QtExecutionContext& instance();
};

namespace detail {
struct QtTask {
    virtual ~QtTask() = default;
    virtual void run() = 0;
};
template <class F>
struct QtTaskImpl final : QtTask {
    explicit QtTaskImpl(F f) : function(std::move(f)) {}
    void run() override { std::move(function)(); }
    F function;
};
// Posts the task to the GUI thread's event loop; safe from any thread.
void postToGuiThread(std::unique_ptr<QtTask> task);
bool isGuiThread();
} // namespace detail

// An Asio executor that runs work on Qt's GUI thread by posting events to its event loop.
// Work is never run inline, so a coroutine that resumes through it always does so from the loop.
class QtExecutor {
public:
    QtExecutionContext& query(asio::execution::context_t) const noexcept { return QtExecutionContext::instance(); }
    static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
        return asio::execution::blocking.never;
    }
    QtExecutor require(asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F f) const {
        detail::postToGuiThread(std::make_unique<detail::QtTaskImpl<std::decay_t<F>>>(std::move(f)));
    }

    bool running_in_this_thread() const noexcept { return detail::isGuiThread(); }

    friend bool operator==(const QtExecutor&, const QtExecutor&) noexcept { return true; }
    friend bool operator!=(const QtExecutor&, const QtExecutor&) noexcept { return false; }
};

// Makes QtExecutor the main-thread executor (platform::MainThread). Call on the GUI thread once the
// QApplication exists.
void installQtMainThreadExecutor();

} // namespace platform::desktop
