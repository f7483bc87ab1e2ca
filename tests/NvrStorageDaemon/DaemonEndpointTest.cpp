/*
 * Tests DaemonEndpoint in two ways: the static rewrittenBundle is checked as a pure function
 * against tables of cases, and the fixture checks how an endpoint's host, live port and bundle
 * change as updates and clears arrive. Each fixture test installs its own io_context as the
 * platform main thread in SetUp and resets it in TearDown. updateLiveAddress coroutines are driven
 * to completion through runOn on that context. The changes counter, raised by onChange, shows
 * which calls count as a change and which repeats count as none.
 */
#include "NvrStorageDaemon/DaemonEndpoint.hpp"

#include "Platform/Async/MainThread.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>

#include <atomic>
#include <thread>

using nvr::ConnectionBundle;
using nvr::DaemonEndpoint;

namespace {

// Only addresses and port vary. The UUID and name stay fixed, so two bundles built separately with
// the same arguments compare equal, which the setBundle test relies on.
ConnectionBundle bundleWith(std::vector<std::string> addresses, std::int64_t port = 12543) {
    return {"6B1F3A7E-2C4D-4E5F-8A9B-0C1D2E3F4A5B", "Daemon", std::nullopt, std::move(addresses), port, std::nullopt};
}

TEST(DaemonEndpointRewriteTest, SameHostMovesOnlyAddressesWithTheOldPort) {
    // In the first case only the two entries on 12543 move to 12600: the bracketed IPv6 form keeps
    // its brackets, while mac.local:9000 (another port) and garbage (no port at all) pass through
    // untouched.
    const struct {
        std::vector<std::string> addresses;
        std::int64_t oldPort;
        std::int64_t newPort;
        std::vector<std::string> expected;
    } cases[] = {
        {{"192.168.1.5:12543", "[fe80::1]:12543", "mac.local:9000", "garbage"},
         12543,
         12600,
         {"192.168.1.5:12600", "[fe80::1]:12600", "mac.local:9000", "garbage"}},
        // Alternative spellings of the port are rewritten in the canonical form.
        {{"a:+12543", "b:012543", "[::1]:12543]:1", ""}, 12543, 80, {"a:80", "b:80", "[::1]:12543]:1", ""}},
        // The same port leaves the bundle alone, whatever its addresses say.
        {{"a:1", "b:2"}, 2, 2, {"a:1", "b:2"}},
        {{}, 1, 2, {}},
    };
    // Passing false selects the same-host rewrite, and the expected lists do not depend on the
    // "ignored" host text.
    for (const auto& c : cases) {
        auto rewritten =
            DaemonEndpoint::rewrittenBundle(bundleWith(c.addresses, c.oldPort), false, "ignored", c.newPort);
        EXPECT_EQ(rewritten.addresses, c.expected);
        // The port field follows newPort in every case, including the one with an empty address
        // list.
        EXPECT_EQ(rewritten.port, c.newPort);
    }
}

TEST(DaemonEndpointRewriteTest, NewHostPutsItsAddressFirstWithoutCopies) {
    // With true, host:port goes to the front and later copies of it are dropped (fourth case).
    // When it is already first, the list is returned as is, duplicate included (third case). An
    // IPv6 host gets brackets, and an empty list yields just the new address.
    const struct {
        std::vector<std::string> addresses;
        std::string host;
        std::int64_t port;
        std::vector<std::string> expected;
    } cases[] = {
        {{"192.168.1.5:12543", "10.0.0.9:12600"}, "10.0.0.9", 12600, {"10.0.0.9:12600", "192.168.1.5:12543"}},
        {{"192.168.1.5:12543"}, "fe80::2", 80, {"[fe80::2]:80", "192.168.1.5:12543"}},
        {{"10.0.0.9:1", "x:2", "10.0.0.9:1"}, "10.0.0.9", 1, {"10.0.0.9:1", "x:2", "10.0.0.9:1"}},
        {{"x:2", "10.0.0.9:1", "y:3", "10.0.0.9:1"}, "10.0.0.9", 1, {"10.0.0.9:1", "x:2", "y:3"}},
        {{}, "h", 5, {"h:5"}},
    };
    for (const auto& c : cases) {
        auto rewritten = DaemonEndpoint::rewrittenBundle(bundleWith(c.addresses), true, c.host, c.port);
        EXPECT_EQ(rewritten.addresses, c.expected);
        EXPECT_EQ(rewritten.port, c.port);
    }
}

// Each test owns a main thread: an io_context it drives itself.
class DaemonEndpointTest : public ::testing::Test {
protected:
    // Updates must run on this executor, as the last test shows, so it has to be set before
    // anything is awaited. Resetting in TearDown keeps one test's context out of the next.
    void SetUp() override { platform::MainThread::setExecutor(mainThread.get_executor()); }
    void TearDown() override { platform::MainThread::reset(); }

    void update(DaemonEndpoint& endpoint, std::string host, std::int64_t port) {
        // The update coroutine runs on mainThread itself, so the awaiting thread and the main
        // thread are the same and no second loop is needed.
        testing_support::runOn(mainThread, endpoint.updateLiveAddress(std::move(host), port));
    }

    // An endpoint whose onChange counts its calls.
    std::unique_ptr<DaemonEndpoint> endpoint(std::optional<ConnectionBundle> bundle) {
        auto made = std::make_unique<DaemonEndpoint>("192.168.1.5", 12543, "6B1F3A7E", std::move(bundle));
        // The lambda captures this, so the endpoint must not outlive the fixture; each test's
        // unique_ptr is destroyed at the end of the test body.
        made->onChange = [this] { ++changes; };
        return made;
    }

    asio::io_context mainThread;
    int changes = 0;
};

TEST_F(DaemonEndpointTest, StartsAtTheDescriptorPort) {
    auto e = endpoint(std::nullopt);
    // With no live port, effectivePort falls back to the descriptor port.
    EXPECT_EQ(e->effectivePort(), 12543);
    EXPECT_EQ(e->descriptorPort(), 12543);
    EXPECT_FALSE(e->livePort().has_value());
    EXPECT_EQ(e->host(), "192.168.1.5");
    EXPECT_EQ(e->daemonUUID(), "6B1F3A7E");
}

TEST_F(DaemonEndpointTest, ALivePortOnTheSameHostRewritesTheBundleOnceAndRepeatsChangeNothing) {
    auto e = endpoint(bundleWith({"192.168.1.5:12543", "[fe80::1]:12543", "mac.local:9000", "garbage"}));
    // Same host, new port: both entries on 12543 become 12600 and the rest stay.
    update(*e, "192.168.1.5", 12600);
    EXPECT_EQ(e->livePort(), 12600);
    EXPECT_EQ(e->effectivePort(), 12600);
    EXPECT_EQ(e->bundle()->port, 12600);
    EXPECT_EQ(e->bundle()->addresses,
              (std::vector<std::string>{"192.168.1.5:12600", "[fe80::1]:12600", "mac.local:9000", "garbage"}));
    EXPECT_EQ(changes, 1);

    // An identical second update is no change: onChange is not called and the bundle still equals
    // the saved copy.
    const auto before = e->bundle();
    update(*e, "192.168.1.5", 12600);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(e->bundle(), before);
}

TEST_F(DaemonEndpointTest, TheBundlePortArrivingFirstSetsTheLivePortAndKeepsTheBundle) {
    const auto bundle = bundleWith({"192.168.1.5:12543"});
    auto e = endpoint(bundle);
    // The bundle already names 12543, so the rewrite alters nothing. Going from no live port to
    // 12543 still counts as one change.
    update(*e, "192.168.1.5", 12543);
    EXPECT_EQ(e->livePort(), 12543);
    EXPECT_EQ(e->bundle(), bundle);
    EXPECT_EQ(changes, 1);
}

TEST_F(DaemonEndpointTest, ANewHostLeadsTheAddresses) {
    auto e = endpoint(bundleWith({"192.168.1.5:12543", "10.0.0.9:12600"}));
    update(*e, "10.0.0.9", 12600);
    EXPECT_EQ(e->host(), "10.0.0.9");
    EXPECT_EQ(e->bundle()->addresses, (std::vector<std::string>{"10.0.0.9:12600", "192.168.1.5:12543"}));
    EXPECT_EQ(e->bundle()->port, 12600);
    // An IPv6 host is bracketed in the address; two updates give two changes.
    update(*e, "fe80::2", 80);
    EXPECT_EQ(e->bundle()->addresses.front(), "[fe80::2]:80");
    EXPECT_EQ(changes, 2);
}

TEST_F(DaemonEndpointTest, WithoutABundleOnlyHostAndLivePortChange) {
    auto e = endpoint(std::nullopt);
    // With no bundle there is nothing to rewrite, and even port 0 is stored as the live port.
    update(*e, "10.0.0.9", 0); // no range check
    EXPECT_EQ(e->host(), "10.0.0.9");
    EXPECT_EQ(e->livePort(), 0);
    EXPECT_FALSE(e->bundle().has_value());
    EXPECT_EQ(changes, 1);
}

TEST_F(DaemonEndpointTest, ClearingTheLivePortFallsBackToTheDescriptorPortAndKeepsHostAndBundle) {
    auto e = endpoint(bundleWith({"192.168.1.5:12543"}));
    // With no live port yet, clearing reports nothing.
    e->clearLivePortAfterProbeFailure();
    EXPECT_EQ(changes, 0);

    update(*e, "10.0.0.9", 12600);
    const auto bundle = e->bundle();
    e->clearLivePortAfterProbeFailure();
    // Two changes: one from the update, one from this clear. The host set by the update survives
    // the clear.
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(e->livePort().has_value());
    EXPECT_EQ(e->effectivePort(), 12543);
    EXPECT_EQ(e->host(), "10.0.0.9");
    EXPECT_EQ(e->bundle(), bundle);
    // Clearing an already empty live port is no change.
    e->clearLivePortAfterProbeFailure();
    EXPECT_EQ(changes, 2);
}

TEST_F(DaemonEndpointTest, SetBundleAlwaysReportsAChange) {
    auto e = endpoint(std::nullopt);
    // Unlike updates, setBundle reports every call, even null over null or an identical bundle
    // twice.
    e->setBundle(std::nullopt);
    EXPECT_EQ(changes, 1);
    e->setBundle(bundleWith({"a:1"}));
    e->setBundle(bundleWith({"a:1"}));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(e->bundle(), bundleWith({"a:1"}));
}

TEST_F(DaemonEndpointTest, AnUpdateAwaitedOnAnotherThreadRunsOnTheMainThread) {
    auto e = endpoint(bundleWith({"192.168.1.5:12543"}));
    std::thread::id changedOn;
    e->onChange = [&] { changedOn = std::this_thread::get_id(); };
    asio::io_context elsewhere;
    std::atomic<bool> finished{false};
    // The update is awaited from a thread driving another io_context, but its work runs on
    // mainThread, which only this thread drives.
    std::thread caller([&] {
        testing_support::runOn(elsewhere, e->updateLiveAddress("192.168.1.5", 12600));
        finished = true;
    });
    // The update can only finish while this thread runs the main loop.
    auto work = asio::make_work_guard(mainThread);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!finished && std::chrono::steady_clock::now() < deadline)
        mainThread.run_one_for(std::chrono::milliseconds(50));
    // The guard is released before join so mainThread can run out once the caller is done.
    work.reset();
    caller.join();
    // onChange ran on this thread, the one driving mainThread, not on the caller thread.
    EXPECT_EQ(changedOn, std::this_thread::get_id());
    EXPECT_EQ(e->livePort(), 12600);
}

} // namespace
