#pragma once

// Qt defines `emit` as an empty macro, which would take the name out of Asio's cancellation_signal::emit here and
// in the Asio headers below; Qt files may include this one after Qt's.
#pragma push_macro("emit")
#undef emit

#include "Platform/Async/Asio.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace platform {

namespace detail {

struct TaskState {
    explicit TaskState(asio::any_io_executor ex) : executor(std::move(ex)) {}
    asio::any_io_executor executor;
    asio::cancellation_signal signal; // touched only on `executor`
    std::atomic<bool> cancelRequested{false};
    std::atomic<bool> done{false};
};

// Wraps a coroutine that is about to be co_spawned. Boost 1.81's spawn entry point awaits once more
// after the coroutine ends when the coroutine never suspended; if the task was cancelled by then,
// that await throws outside any handler and terminates the process. The guard switches off
// throw-on-cancelled for that last step only, after the task's own outcome is settled.
template <class T> asio::awaitable<T> guarded(asio::awaitable<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        try {
            co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_await asio::this_coro::throw_if_cancelled(false);
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        try {
            value.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        co_await asio::this_coro::throw_if_cancelled(false);
        if (error) {
            std::rethrow_exception(error);
        }
        co_return std::move(*value);
    }
}

// Shared by the awaiting coroutine's cancellation handler and the operation it awaits on another
// strand. Both members are touched only on that strand.
struct CrossStrandCancellation {
    asio::cancellation_signal signal;
    bool operationEnded = false;
};

// Forwards the awaiting coroutine's cancellation to the strand. Asio's own forwarding from co_spawn
// (Boost 1.81) posts a raw pointer to a signal that dies with this handler once the operation ends,
// so a cancellation racing the operation's end touched freed memory; the shared state here outlives
// every posted emit, and an emit after the end is dropped.
template <class Executor> struct CrossStrandCancellationForwarder {
    Executor strand;
    std::shared_ptr<CrossStrandCancellation> state;

    void operator()(asio::cancellation_type type) {
        asio::dispatch(strand, [state = state, type] {
            if (!state->operationEnded) {
                state->signal.emit(type);
            }
        });
    }
};

// co_spawn needs a default-constructible result; optional<T> is one whatever T is. Marks the end
// on the strand before the operation's frame goes away.
template <class T>
asio::awaitable<std::conditional_t<std::is_void_v<T>, void, std::optional<T>>>
runMarkingEnd(asio::awaitable<T> operation, std::shared_ptr<CrossStrandCancellation> state) {
    struct MarkEnd {
        CrossStrandCancellation& state;
        ~MarkEnd() { state.operationEnded = true; }
    } markEnd{*state};
    if constexpr (std::is_void_v<T>) {
        co_await std::move(operation);
    } else {
        co_return co_await std::move(operation);
    }
}

template <class Result> struct CompletionOf { using type = void(std::exception_ptr, Result); };
template <> struct CompletionOf<void> { using type = void(std::exception_ptr); };

// Runs `operation` on `strand` and resumes the caller on its own executor with the result (or
// exception). The caller's cancellation reaches the operation on the strand.
template <class T, class Executor> asio::awaitable<T> awaitOn(Executor strand, asio::awaitable<T> operation) {
    using Result = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;
    using Signature = typename CompletionOf<Result>::type;
    auto state = std::make_shared<CrossStrandCancellation>();
    auto spawned = runMarkingEnd(std::move(operation), state);
    auto initiate = [&strand, &state, &spawned](auto handler) {
        auto callerSlot = asio::get_associated_cancellation_slot(handler);
        if (callerSlot.is_connected()) {
            callerSlot.template emplace<CrossStrandCancellationForwarder<Executor>>(strand, state);
        }
        asio::co_spawn(strand, guarded(std::move(spawned)),
                       asio::bind_cancellation_slot(state->signal.slot(), std::move(handler)));
    };
    if constexpr (std::is_void_v<T>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>, Signature>(std::move(initiate),
                                                                                asio::use_awaitable);
    } else {
        auto result = co_await asio::async_initiate<const asio::use_awaitable_t<>, Signature>(std::move(initiate),
                                                                                              asio::use_awaitable);
        co_return std::move(*result);
    }
}

// A completion handler that carries a cancellation slot and nothing else. Given asio::bind_cancellation_slot
// instead, co_spawn (Boost 1.81) forwards each cancellation through one more hop onto the task's executor
// with a raw pointer to a signal that dies when the task ends; on an executor that never runs work inline
// (the Qt GUI thread's) a cancellation racing the task's end then touched freed memory. With this handler
// the signal is emitted at once, on the task's strand, where TaskHandle::cancel already raises it.
template <class F> struct SlotBoundHandler {
    using cancellation_slot_type = asio::cancellation_slot;
    cancellation_slot_type get_cancellation_slot() const noexcept { return slot; }
    template <class... Args> void operator()(Args&&... args) { function(std::forward<Args>(args)...); }

    asio::cancellation_slot slot;
    F function;
};

} // namespace detail

// Owns one spawned task. Destroying the handle, or calling cancel(), asks the task to stop: the
// cancellation reaches whatever the task awaits at that moment (or next), which then throws
// asio::error::operation_aborted. A handle can be detached to let the task run on by itself.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    TaskHandle(TaskHandle&&) noexcept = default;
    TaskHandle& operator=(TaskHandle&& other) noexcept {
        if (this != &other) {
            cancel();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() { cancel(); }

    // Safe from any thread; the signal itself is raised on the task's executor.
    void cancel() {
        if (!state_ || state_->done.load() || state_->cancelRequested.exchange(true)) {
            return;
        }
        asio::dispatch(state_->executor, [state = state_] {
            if (!state->done.load()) {
                state->signal.emit(asio::cancellation_type::all);
            }
        });
    }

    // Lets the task run to its end without this handle.
    void detach() { state_.reset(); }

    bool isValid() const { return static_cast<bool>(state_); }
    bool isDone() const { return state_ && state_->done.load(); }
    bool isCancelRequested() const { return state_ && state_->cancelRequested.load(); }

private:
    std::shared_ptr<detail::TaskState> state_;
};

// Starts `task` on a strand of `executor` (so that a cancellation always reaches the task after it
// has started). `onDone` (optional) receives the task's exception, or null, on that strand when it
// ends; a task that ends by cancellation reports operation_aborted there.
template <class T>
TaskHandle spawn(const asio::any_io_executor& executor, asio::awaitable<T> task,
                 std::function<void(std::exception_ptr)> onDone = {}) {
    asio::any_io_executor strand = asio::make_strand(executor);
    auto state = std::make_shared<detail::TaskState>(strand);
    auto slot = state->signal.slot();
    auto finish = [state, onDone = std::move(onDone)](std::exception_ptr error, auto&&...) mutable {
        state->done.store(true);
        if (onDone) {
            onDone(error);
        }
    };
    asio::co_spawn(strand, detail::guarded(std::move(task)),
                   detail::SlotBoundHandler<decltype(finish)>{slot, std::move(finish)});
    return TaskHandle(std::move(state));
}

// Cooperative cancellation check for long computations inside a task. Note that awaiting anything,
// this included, in a cancelled task throws operation_aborted unless the task has switched that off
// with asio::this_coro::throw_if_cancelled(false).
inline asio::awaitable<bool> isCancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

// Throws operation_aborted when the current task has been asked to stop.
asio::awaitable<void> checkCancellation();

// Runs the given loops concurrently on the current executor until all of them end. The first loop
// to fail cancels the others; once all have ended its exception is rethrown. Cancelling the
// awaiting task cancels every loop.
template <class... Loops> asio::awaitable<void> runConcurrently(asio::awaitable<void> first, Loops... rest) {
    auto ex = co_await asio::this_coro::executor;
    auto result = co_await asio::experimental::make_parallel_group(
                      asio::co_spawn(ex, detail::guarded(std::move(first)), asio::deferred),
                      asio::co_spawn(ex, detail::guarded(std::move(rest)), asio::deferred)...)
                      .async_wait(asio::experimental::wait_for_one_error(), asio::use_awaitable);
    // result: the completion order, then one exception_ptr per loop.
    const auto& order = std::get<0>(result);
    std::exception_ptr errors[sizeof...(Loops) + 1];
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((errors[I] = std::get<I + 1>(result)), ...);
    }
    (std::make_index_sequence<sizeof...(Loops) + 1>{});
    for (std::size_t index : order) {
        if (errors[index]) {
            std::rethrow_exception(errors[index]);
        }
    }
}

} // namespace platform

#pragma pop_macro("emit")
