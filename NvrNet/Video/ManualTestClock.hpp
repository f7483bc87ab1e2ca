#pragma once

// A clock that stands still until a test moves it. Code handed a TestClock (a service's event feed, a scripted
// live-video provider) then runs its timed steps deterministically, without real waiting:
//
//   auto clock = std::make_shared<nvr::ManualTestClock>(executor);
//   ... start code that calls co_await clock->sleep(1s) ...
//   co_await clock->advance(std::chrono::seconds(1)); // the sleeper is resumed before advance returns

#include "NvrNet/Service/TestClock.hpp"
#include "Platform/Async/Serialized.hpp"

#include <boost/asio/any_completion_handler.hpp>

#include <cstddef>
#include <vector>

namespace nvr {

class ManualTestClock final : public TestClock, public platform::SerializedObject {
public:
    explicit ManualTestClock(const asio::any_io_executor& executor, Instant start = Instant{});

    asio::awaitable<Instant> now() override;

    // Returns once an advance has brought the clock to or past now() + duration, as read when the sleep
    // started. Not compared with the present: even a sleep of zero or less waits for the next advance.
    // Cancellation is not observed: a cancelled sleeper stays until an advance makes it due, then returns
    // normally (its task stays cancelled, so its next co_await throws).
    asio::awaitable<void> sleep(Duration duration) override;

    // Moves the clock forward and resumes every sleeper that became due, in the order their sleeps started
    // (not in the order of their deadlines), then yields once so they run before this returns. It does not
    // wait for them to finish.
    asio::awaitable<void> advance(Duration by);

    // Sleeps waiting for an advance; lets a test wait until its code has reached a sleep.
    asio::awaitable<std::size_t> sleeperCount();

private:
    struct Sleeper {
        Instant deadline;
        asio::any_completion_handler<void()> resume;
    };

    asio::awaitable<void> waitUntil(Instant deadline);

    Instant current_;
    std::vector<Sleeper> sleepers_; // in the order the sleeps started
};

} // namespace nvr
