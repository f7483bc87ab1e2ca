#include "NvrNet/Video/ManualTestClock.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace nvr {

ManualTestClock::ManualTestClock(const asio::any_io_executor& executor, Instant start)
    : SerializedObject(executor), current_(start) {}

asio::awaitable<TestClock::Instant> ManualTestClock::now() {
    return serialized([this]() -> asio::awaitable<Instant> { co_return current_; });
}

asio::awaitable<void> ManualTestClock::sleep(Duration duration) {
    return serialized([this, duration]() -> asio::awaitable<void> { co_await waitUntil(current_ + duration); });
}

asio::awaitable<void> ManualTestClock::waitUntil(Instant deadline) {
    // The handler is not tied to the caller's cancellation slot, so only an advance ever resumes it.
    co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this, deadline](auto handler) {
            sleepers_.push_back({deadline, std::move(handler)});
        },
        asio::use_awaitable);
}

asio::awaitable<void> ManualTestClock::advance(Duration by) {
    return serialized([this, by]() -> asio::awaitable<void> {
        current_ += by;
        std::vector<Sleeper> due;
        std::vector<Sleeper> waiting;
        for (auto& sleeper : sleepers_) {
            (sleeper.deadline <= current_ ? due : waiting).push_back(std::move(sleeper));
        }
        sleepers_ = std::move(waiting);
        // Each sleeper resumes on the strand, in this order, ahead of the yield below.
        for (auto& sleeper : due) {
            asio::post(strand(), std::move(sleeper.resume));
        }
        co_await asio::post(strand(), asio::use_awaitable);
    });
}

asio::awaitable<std::size_t> ManualTestClock::sleeperCount() {
    return serialized([this]() -> asio::awaitable<std::size_t> { co_return sleepers_.size(); });
}

} // namespace nvr
