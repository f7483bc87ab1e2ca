// The scripted live-video doubles, paced on a ManualTestClock.

#include "NvrNet/Video/ManualTestClock.hpp"
#include "NvrNet/Video/MockLiveVideoHTTPExecutor.hpp"
#include "NvrNet/Video/MockLiveVideoProvider.hpp"

#include "NvrAPI/NVRError.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/HttpError.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nvr::DisconnectReason;
using nvr::LiveVideoEvent;
using nvr::MockLiveVideoStep;
using Step = MockLiveVideoStep;

// The executor is built with two scripted responses. Each execute call takes the next one in
// order. Once the script is used up, every further call throws an HttpError of kind
// connectTimeout, and three such extra calls are checked.
TEST(MockLiveVideoHTTPExecutor, HandsOutItsResponsesInOrderThenAlwaysTimesOut) {
    platform::EventLoopGroup group(1);
    nvr::CompleteHTTPResponse ok{200, {{"Content-Type", "image/jpeg"}}, {1, 2, 3}};
    nvr::CompleteHTTPResponse missing{404, {}, {}};
    auto executor = std::make_shared<nvr::MockLiveVideoHTTPExecutor>(
        group.executor(), std::vector<nvr::MockLiveVideoHTTPExecutor::ScriptedResponse>{{ok}, {missing}});
    // runOn drives the awaitable on the one-thread group and returns its result or rethrows its
    // exception. The request is empty and the timeout is 1s.
    auto call = [&] { return testing_support::runOn(group, executor->execute({}, 1s)); };
    EXPECT_EQ(call(), ok);
    EXPECT_EQ(call(), missing);
    for (int i = 0; i < 3; ++i) {
        try {
            call();
            // Reached only if call() returned normally, so a call past the script that does not
            // throw is reported with its index.
            ADD_FAILURE() << "call " << i << " after the script did not fail";
        } catch (const platform::http::HttpError& error) {
            EXPECT_EQ(error.kind(), platform::http::HttpError::Kind::connectTimeout);
        }
    }
}

// Only the sequence is set, because describe prints nothing else of a frame.
nvr::VideoFrame frame(std::uint64_t sequence) {
    nvr::VideoFrame f;
    f.sequence = sequence;
    return f;
}

// A default format is enough, since the tests only check that a ready event appears.
nvr::LiveVideoFormat format() {
    return {};
}

// "ready", "frame 3", "down(server)": what a reader saw, in order.
std::string describe(const LiveVideoEvent& event) {
    switch (event.kind()) {
    case LiveVideoEvent::Kind::ready:
        return "ready";
    case LiveVideoEvent::Kind::frame:
        return "frame " + std::to_string(event.videoFrame()->sequence);
    case LiveVideoEvent::Kind::disconnected:
        // Any reason other than server prints as accessDenied, so the expected lists can tell only
        // these two reasons apart.
        return *event.disconnectReason() == DisconnectReason::server ? "down(server)" : "down(accessDenied)";
    }
    // Reached only for a kind outside the three cases; the "?" would then show up in the compared
    // list.
    return "?";
}

// Harness with a two-thread group shared by a manual clock and a provider that uses that clock for
// its sleep steps. run blocks the test thread until an awaitable finishes on the group.
class Provider {
public:
    platform::EventLoopGroup group{2};
    std::shared_ptr<nvr::ManualTestClock> clock = std::make_shared<nvr::ManualTestClock>(group.executor());
    std::shared_ptr<nvr::MockLiveVideoProvider> provider =
        std::make_shared<nvr::MockLiveVideoProvider>(group.executor(), clock);

    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    // Installs a one-script list for the camera and then opens a session, so the session plays
    // exactly these steps.
    nvr::LiveVideoSession session(std::vector<Step> steps, std::int64_t camera = 1) {
        run(provider->setScript({std::move(steps)}, camera));
        return run(provider->makeSession(camera));
    }
    std::optional<std::string> next(nvr::LiveVideoSession& session) {
        auto event = run(session.events().next());
        // An empty optional means the session ended, and readToEnd uses that as its stop.
        return event ? std::optional(describe(*event)) : std::nullopt;
    }
    std::vector<std::string> readToEnd(nvr::LiveVideoSession& session) {
        std::vector<std::string> seen;
        while (auto event = next(session)) {
            seen.push_back(*event);
        }
        return seen;
    }
    // Polls until exactly count sleeps are pending, so a later advance cannot land before playback
    // has reached its sleep step. After 60 real seconds the failed ASSERT returns only from this
    // helper, not from the test.
    void waitForSleepers(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (run(clock->sleeperCount()) != count) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::yield();
        }
    }
};

TEST(MockLiveVideoProvider, ScriptsPlayLikeARealSessionSkippingStepsOutOfOrder) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> seen;
    };
    const auto down = Step::disconnected(DisconnectReason::server);
    const std::vector<Case> cases = {
        {"ready, frames, finish",
         {Step::ready(format()), Step::frame(frame(1)), Step::frame(frame(2)), Step::finish()},
         {"ready", "frame 1", "frame 2"}},
        {"a frame before ready",
         {Step::frame(frame(1)), Step::ready(format()), Step::frame(frame(2))},
         {"ready", "frame 2"}},
        {"a second ready", {Step::ready(format()), Step::ready(format()), Step::frame(frame(1))}, {"ready", "frame 1"}},
        {"down twice, a frame while down, ready again",
         {Step::ready(format()), down, down, Step::frame(frame(1)), Step::ready(format()), Step::frame(frame(2))},
         {"ready", "down(server)", "ready", "frame 2"}},
        {"only a disconnection", {Step::disconnected(DisconnectReason::accessDenied)}, {"down(accessDenied)"}},
        {"nothing after finish", {Step::ready(format()), Step::finish(), Step::frame(frame(1))}, {"ready"}},
        {"an empty script", {}, {}},
    };
    Provider p;
    std::int64_t camera = 0;
    for (const auto& c : cases) {
        // The pre-increment gives the cases cameras 1 to 7, so no case plays another case's
        // script.
        auto session = p.session(c.steps, ++camera);
        // Per the cases: frames before ready are skipped, a repeated ready or down is collapsed,
        // frames while down are skipped, nothing plays after finish, and an empty script ends with
        // no events.
        EXPECT_EQ(p.readToEnd(session), c.seen) << c.name;
    }
}

TEST(MockLiveVideoProvider, ASleepStepHoldsPlaybackUntilTheClockPassesIt) {
    Provider p;
    auto session = p.session({Step::ready(format()), Step::sleep(2s), Step::frame(frame(1))});
    EXPECT_EQ(p.next(session), "ready");
    // Playback is parked on the 2s sleep. 1900ms leaves it asleep with one sleeper still pending,
    // and the further 100ms reaches 2s and releases frame 1.
    p.waitForSleepers(1);
    p.run(p.clock->advance(1900ms));
    EXPECT_EQ(p.run(p.clock->sleeperCount()), 1u);
    p.run(p.clock->advance(100ms));
    EXPECT_EQ(p.readToEnd(session), std::vector<std::string>{"frame 1"});
}

TEST(MockLiveVideoProvider, AReaderThatFallsBehindKeepsTheNewest32Events) {
    Provider p;
    std::vector<Step> steps{Step::ready(format())};
    // Ready plus 40 frames is 41 events. Keeping the newest 32 drops 9 of them (ready and frames 1
    // to 8), so the reader starts at frame 9.
    for (std::uint64_t i = 1; i <= 40; ++i) {
        steps.push_back(Step::frame(frame(i)));
    }
    steps.push_back(Step::sleep(1s)); // everything before it has been sent once the playback sleeps
    auto session = p.session(steps);
    p.waitForSleepers(1);
    p.run(p.clock->advance(1s));
    auto seen = p.readToEnd(session);
    ASSERT_EQ(seen.size(), 32u);
    EXPECT_EQ(seen.front(), "frame 9");
    EXPECT_EQ(seen.back(), "frame 40");
}

TEST(MockLiveVideoProvider, EachSessionPlaysTheWholeScriptAsItWasWhenTheSessionStarted) {
    Provider p;
    auto first = p.session({Step::ready(format()), Step::sleep(1s), Step::frame(frame(1))});
    p.waitForSleepers(1);
    // A new script reaches later sessions only; stopping a scripted session changes nothing.
    p.run(p.provider->setScript({{Step::ready(format()), Step::frame(frame(7))}}, 1));
    // The stop does not cut the first session short: after the advance it still delivers frame 1.
    p.run(first.stop());
    auto second = p.run(p.provider->makeSession(1));
    EXPECT_EQ(p.readToEnd(second), (std::vector<std::string>{"ready", "frame 7"}));
    auto third = p.run(p.provider->makeSession(1));
    EXPECT_EQ(p.readToEnd(third), (std::vector<std::string>{"ready", "frame 7"}));
    p.run(p.clock->advance(1s));
    EXPECT_EQ(p.readToEnd(first), (std::vector<std::string>{"ready", "frame 1"}));
}

TEST(MockLiveVideoProvider, ACameraWithoutAScriptIsNotConnected) {
    Provider p;
    try {
        // Camera 99 never received a script, so makeSession throws notConnected.
        p.run(p.provider->makeSession(99));
        ADD_FAILURE() << "no failure";
    } catch (const nvr::NVRError& error) {
        EXPECT_EQ(error.kind(), nvr::NVRError::Kind::notConnected);
    }
}

} // namespace
