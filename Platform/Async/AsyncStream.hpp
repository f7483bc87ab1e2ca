#pragma once

#include "Platform/Async/Asio.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace platform {

// How a stream buffers elements that its consumer has not taken yet.
struct BufferingPolicy {
    enum class Kind { unbounded, bufferingNewest, bufferingOldest };
    Kind kind = Kind::unbounded;
    std::size_t limit = 0;

    static BufferingPolicy unbounded() { return {Kind::unbounded, 0}; }
    // Keeps the newest `n` elements: a yield into a full buffer drops the oldest buffered element.
    static BufferingPolicy bufferingNewest(std::size_t n) { return {Kind::bufferingNewest, n}; }
    // Keeps the oldest `n` elements: a yield into a full buffer drops the element being yielded.
    static BufferingPolicy bufferingOldest(std::size_t n) { return {Kind::bufferingOldest, n}; }
};

// Why a stream ended, as its on-termination callback learns it.
enum class StreamTermination {
    finished,  // the producer called finish()
    cancelled, // the consumer went away or its task was cancelled
};

template <class T>
struct YieldResult {
    enum class Kind { enqueued, dropped, terminated };
    Kind kind = Kind::enqueued;
    // For `enqueued`: room left in the buffer (SIZE_MAX for an unbounded buffer).
    std::size_t remaining = 0;
    // For `dropped`: the element that did not make it (the yielded one, or the oldest buffered one).
    std::optional<T> droppedElement;

    bool isEnqueued() const { return kind == Kind::enqueued; }
    bool isDropped() const { return kind == Kind::dropped; }
    bool isTerminated() const { return kind == Kind::terminated; }
};

namespace detail {

template <class T>
struct StreamWaiter {
    virtual ~StreamWaiter() = default;
    virtual void complete(boost::system::error_code ec, std::optional<T> value) = 0;
};

// Holds a suspended consumer's completion handler and resumes it on the handler's own executor.
template <class T, class Handler>
class HandlerWaiter final : public StreamWaiter<T> {
public:
    explicit HandlerWaiter(Handler handler)
        : handler_(std::move(handler)),
          work_(asio::get_associated_executor(handler_, asio::any_io_executor(asio::system_executor()))) {}

    void complete(boost::system::error_code ec, std::optional<T> value) override {
        auto executor = work_.get_executor();
        asio::post(executor, [handler = std::move(handler_), work = std::move(work_), ec,
                              value = std::move(value)]() mutable {
            asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(ec, std::move(value));
            work.reset();
        });
    }

private:
    Handler handler_;
    asio::executor_work_guard<asio::any_io_executor> work_;
};

template <class T>
class StreamState : public std::enable_shared_from_this<StreamState<T>> {
public:
    explicit StreamState(BufferingPolicy policy) : policy_(policy) {}

    YieldResult<T> yield(T value) {
        std::unique_lock lock(mutex_);
        if (finished_ || consumerGone_) {
            return {YieldResult<T>::Kind::terminated, 0, std::nullopt};
        }
        if (waiter_) {
            // The waiting consumer takes the element directly; it never occupies the buffer.
            auto waiter = std::move(waiter_);
            const auto remaining = remainingLocked();
            lock.unlock();
            waiter->complete({}, std::move(value));
            return {YieldResult<T>::Kind::enqueued, remaining, std::nullopt};
        }
        switch (policy_.kind) {
        case BufferingPolicy::Kind::unbounded:
            buffer_.push_back(std::move(value));
            return {YieldResult<T>::Kind::enqueued, std::numeric_limits<std::size_t>::max(), std::nullopt};
        case BufferingPolicy::Kind::bufferingNewest:
            if (policy_.limit == 0) {
                return {YieldResult<T>::Kind::dropped, 0, std::move(value)};
            }
            if (buffer_.size() >= policy_.limit) {
                std::optional<T> oldest(std::move(buffer_.front()));
                buffer_.pop_front();
                buffer_.push_back(std::move(value));
                return {YieldResult<T>::Kind::dropped, 0, std::move(oldest)};
            }
            buffer_.push_back(std::move(value));
            return {YieldResult<T>::Kind::enqueued, remainingLocked(), std::nullopt};
        case BufferingPolicy::Kind::bufferingOldest:
            if (buffer_.size() >= policy_.limit) {
                return {YieldResult<T>::Kind::dropped, 0, std::move(value)};
            }
            buffer_.push_back(std::move(value));
            return {YieldResult<T>::Kind::enqueued, remainingLocked(), std::nullopt};
        }
        return {YieldResult<T>::Kind::terminated, 0, std::nullopt};
    }

    void finish(std::exception_ptr error) {
        std::unique_lock lock(mutex_);
        if (finished_ || consumerGone_) {
            return;
        }
        finished_ = true;
        error_ = std::move(error);
        auto waiter = std::move(waiter_);
        auto onTermination = takeTerminationLocked();
        lock.unlock();
        if (waiter) {
            waiter->complete({}, std::nullopt);
        }
        if (onTermination) {
            onTermination(StreamTermination::finished);
        }
    }

    // The consumer went away (its stream object was destroyed, or its task cancelled while waiting).
    void consumerEnded(std::optional<std::uint64_t> waiterId = std::nullopt) {
        std::unique_lock lock(mutex_);
        std::unique_ptr<StreamWaiter<T>> waiter;
        if (!waiterId || *waiterId == waiterId_) {
            waiter = std::move(waiter_);
        }
        if (waiterId && !waiter) {
            return; // that wait already completed; the cancellation will show at the next await
        }
        consumerGone_ = true;
        std::deque<T> dropped = std::move(buffer_);
        buffer_.clear();
        auto onTermination = finished_ ? std::function<void(StreamTermination)>{} : takeTerminationLocked();
        lock.unlock();
        if (waiter) {
            waiter->complete(asio::error::operation_aborted, std::nullopt);
        }
        if (onTermination) {
            onTermination(StreamTermination::cancelled);
        }
    }

    void setOnTermination(std::function<void(StreamTermination)> callback) {
        std::unique_lock lock(mutex_);
        if (terminationFired_) {
            auto reason = finished_ ? StreamTermination::finished : StreamTermination::cancelled;
            lock.unlock();
            if (callback) {
                callback(reason);
            }
            return;
        }
        onTermination_ = std::move(callback);
    }

    // What the consumer finds without waiting: an element, the end (nullopt) or "wait" (false).
    enum class Ready { element, end, wait };
    Ready takeReady(std::optional<T>& out) {
        std::lock_guard lock(mutex_);
        return takeReadyLocked(out);
    }

    template <class Handler>
    void wait(Handler handler) {
        std::unique_lock lock(mutex_);
        std::optional<T> value;
        if (!buffer_.empty() || finished_ || consumerGone_) {
            if (!buffer_.empty()) {
                value.emplace(std::move(buffer_.front()));
                buffer_.pop_front();
            }
            lock.unlock();
            HandlerWaiter<T, Handler>(std::move(handler)).complete({}, std::move(value));
            return;
        }
        if (waiter_) {
            throw std::logic_error("AsyncStream::next awaited by two consumers at once");
        }
        const std::uint64_t id = ++waiterId_;
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([weak = this->weak_from_this(), id](asio::cancellation_type) {
                if (auto self = weak.lock()) {
                    self->consumerEnded(id);
                }
            });
        }
        waiter_ = std::make_unique<HandlerWaiter<T, Handler>>(std::move(handler));
    }

    std::exception_ptr takeErrorOnce() {
        std::lock_guard lock(mutex_);
        auto error = std::move(error_);
        error_ = nullptr;
        return error;
    }

private:
    Ready takeReadyLocked(std::optional<T>& out) {
        if (!buffer_.empty()) {
            out.emplace(std::move(buffer_.front()));
            buffer_.pop_front();
            return Ready::element;
        }
        if (finished_ || consumerGone_) {
            return Ready::end;
        }
        return Ready::wait;
    }

    std::size_t remainingLocked() const {
        if (policy_.kind == BufferingPolicy::Kind::unbounded) {
            return std::numeric_limits<std::size_t>::max();
        }
        return policy_.limit > buffer_.size() ? policy_.limit - buffer_.size() : 0;
    }

    std::function<void(StreamTermination)> takeTerminationLocked() {
        if (terminationFired_) {
            return {};
        }
        terminationFired_ = true;
        return std::move(onTermination_);
    }

    std::mutex mutex_;
    BufferingPolicy policy_;
    std::deque<T> buffer_;
    bool finished_ = false;
    bool consumerGone_ = false;
    bool terminationFired_ = false;
    std::exception_ptr error_;
    std::function<void(StreamTermination)> onTermination_;
    std::unique_ptr<StreamWaiter<T>> waiter_;
    std::uint64_t waiterId_ = 0;
};

// Finishes the stream when the last copy of the producer's continuation goes away.
template <class T>
struct ProducerLife {
    explicit ProducerLife(std::shared_ptr<StreamState<T>> s) : state(std::move(s)) {}
    ~ProducerLife() { state->finish(nullptr); }
    std::shared_ptr<StreamState<T>> state;
};

} // namespace detail

// An asynchronous sequence with one consumer and any number of producer threads.
//
// The consumer awaits next(): the next element, or nullopt once the stream has finished and every
// buffered element has been taken (for a throwing stream, the failure is thrown once first).
// Cancelling the consumer's task while it waits ends the stream (on-termination: cancelled) and
// next() throws operation_aborted. Destroying the stream object also ends it.
//
// The producer holds a Continuation (copyable, usable from any thread): yield() reports whether the
// element was enqueued, dropped by the buffering policy, or refused because the stream had ended.
// When the last copy of the continuation is destroyed the stream finishes.
template <class T, bool Throwing>
class BasicAsyncStream {
public:
    class Continuation {
    public:
        YieldResult<T> yield(T value) const { return life_->state->yield(std::move(value)); }
        void finish() const { life_->state->finish(nullptr); }
        void finish(std::exception_ptr error) const
            requires Throwing
        {
            life_->state->finish(std::move(error));
        }
        // Runs once: when the producer finishes, or the consumer goes away, whichever comes first.
        // Set after that moment, it runs at once.
        void setOnTermination(std::function<void(StreamTermination)> callback) const {
            life_->state->setOnTermination(std::move(callback));
        }

    private:
        friend class BasicAsyncStream;
        explicit Continuation(std::shared_ptr<detail::ProducerLife<T>> life) : life_(std::move(life)) {}
        std::shared_ptr<detail::ProducerLife<T>> life_;
    };

    // Makes a stream and hands its continuation to `build` right away.
    template <class Build>
    explicit BasicAsyncStream(BufferingPolicy policy, Build&& build)
        : state_(std::make_shared<detail::StreamState<T>>(policy)) {
        std::forward<Build>(build)(makeContinuation());
    }

    static std::pair<BasicAsyncStream, Continuation> makeStream(BufferingPolicy policy = BufferingPolicy::unbounded()) {
        BasicAsyncStream stream(std::make_shared<detail::StreamState<T>>(policy));
        auto continuation = stream.makeContinuation();
        return {std::move(stream), std::move(continuation)};
    }

    BasicAsyncStream(BasicAsyncStream&&) noexcept = default;
    BasicAsyncStream& operator=(BasicAsyncStream&& other) noexcept {
        if (this != &other) {
            end();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    BasicAsyncStream(const BasicAsyncStream&) = delete;
    BasicAsyncStream& operator=(const BasicAsyncStream&) = delete;
    ~BasicAsyncStream() { end(); }

    asio::awaitable<std::optional<T>> next() {
        auto state = state_;
        for (;;) {
            std::optional<T> value;
            switch (state->takeReady(value)) {
            case detail::StreamState<T>::Ready::element:
                co_return value;
            case detail::StreamState<T>::Ready::end:
                if constexpr (Throwing) {
                    if (auto error = state->takeErrorOnce()) {
                        std::rethrow_exception(error);
                    }
                }
                co_return std::nullopt;
            case detail::StreamState<T>::Ready::wait:
                break;
            }
            value = co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                                  void(boost::system::error_code, std::optional<T>)>(
                [state](auto handler) { state->wait(std::move(handler)); }, asio::use_awaitable);
            if (value) {
                co_return value;
            }
        }
    }

private:
    explicit BasicAsyncStream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}

    Continuation makeContinuation() { return Continuation(std::make_shared<detail::ProducerLife<T>>(state_)); }

    void end() {
        if (state_) {
            state_->consumerEnded();
            state_.reset();
        }
    }

    std::shared_ptr<detail::StreamState<T>> state_;
};

template <class T>
using AsyncStream = BasicAsyncStream<T, false>;
template <class T>
using AsyncThrowingStream = BasicAsyncStream<T, true>;

} // namespace platform
