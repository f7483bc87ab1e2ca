// The daemon status probe: the matching rule as a table, and streams over the real avahi-daemon that the
// test scripts bring up. Test programs share that daemon, so every test matches against a computer name of
// its own, and the tests that need to see exactly their own services browse a service type of their own.

#include "Vantorix_Manager/Model/DaemonStatusProbe.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Text/Uuid.hpp"
#include "support/AsyncTesting.hpp"
#include "support/AvahiTestDaemon.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using manager::DaemonDiscoveryState;
using manager::DaemonStatusProbe;
using manager::MachineIdentity;
using nvr::BonjourServiceResult;
using testing_support::AvahiPublisher;
using Kind = DaemonDiscoveryState::Kind;

// Turns a state into one string so that a single EXPECT_EQ checks kind, name and port together.
// Only running carries a name and port. The "?" return covers a kind value that matches none of
// the three cases.
std::string describe(const DaemonDiscoveryState& state) {
    switch (state.kind) {
    case Kind::running:
        return "running(" + state.name + ", " + std::to_string(state.port) + ")";
    case Kind::unknown:
        return "unknown";
    case Kind::notDetected:
        return "notDetected";
    }
    return "?";
}

// Builds a resolved result. Its default host is one that identity() counts as this machine, so a
// row only has to pass a host when it wants a foreign one.
BonjourServiceResult resolved(std::string name, std::int64_t port, std::string host = "127.0.0.1") {
    return {std::move(name), {}, std::move(host), port};
}
// Builds a result with no host and no port. The table shows that such a result on its own yields
// unknown, never running.
BonjourServiceResult unresolved(std::string name) {
    return {std::move(name), {}, std::nullopt, std::nullopt};
}

// Gives a fixed computer name and treats exactly two addresses as this machine. The name is
// captured by value, so the lambda does not depend on the argument's lifetime.
MachineIdentity identity(std::string computerName) {
    return {[computerName] { return computerName; },
            [](std::string_view host) { return host == "127.0.0.1" || host == "192.168.1.20"; }};
}

TEST(DaemonStatusProbeTest, StatusFromMatchesThisComputersResolvedService) {
    // "Café" in composed form is the computer name; the services spell it either way.
    const std::string composed = "Caf\xC3\xA9";
    // This is the same name spelled the other way. The rows expect both spellings to match, so the
    // probe cannot compare the names byte for byte.
    const std::string decomposed = "Cafe\xCC\x81";
    struct Case {
        const char* what;
        std::string computerName;
        std::vector<BonjourServiceResult> results;
        std::string expected;
    };
    // Together the rows fix the rule. The name must be exactly "Storage Server (<computer name>)",
    // optionally followed by a blank and a number in parentheses, or by " #" and digits. Letter
    // case counts. The host must be this machine's. The first local match in list order wins. Any
    // other non-empty list gives unknown, and an empty list gives notDetected. For example, ")#2"
    // lacks the blank and "#2b" has text after the digits, so both stay unknown.
    const std::vector<Case> cases = {
        {"no service", composed, {}, "notDetected"},
        {"only other computers", composed, {resolved("Storage Server (Office)", 1), resolved("Printer", 2)}, "unknown"},
        {"exact name",
         composed,
         {resolved("Storage Server (" + composed + ")", 12543)},
         "running(Storage Server (" + composed + "), 12543)"},
        {"decomposed spelling",
         composed,
         {resolved("Storage Server (" + decomposed + ")", 12543)},
         "running(Storage Server (" + decomposed + "), 12543)"},
        {"renamed duplicate",
         composed,
         {resolved("Storage Server (" + composed + ") (2)", 12600)},
         "running(Storage Server (" + composed + ") (2), 12600)"},
        {"renamed by Avahi",
         composed,
         {resolved("Storage Server (" + composed + ") #2", 12601)},
         "running(Storage Server (" + composed + ") #2, 12601)"},
        {"renamed by Avahi, many digits",
         composed,
         {resolved("Storage Server (" + decomposed + ") #13", 12602)},
         "running(Storage Server (" + decomposed + ") #13, 12602)"},
        {"number sign without number", composed, {resolved("Storage Server (" + composed + ") #", 1)}, "unknown"},
        {"number sign without blank", composed, {resolved("Storage Server (" + composed + ")#2", 1)}, "unknown"},
        {"number sign and text", composed, {resolved("Storage Server (" + composed + ") #2b", 1)}, "unknown"},
        {"parenthesis without blank", composed, {resolved("Storage Server (" + composed + ")(2)", 1)}, "unknown"},
        {"blank without parenthesis", composed, {resolved("Storage Server (" + composed + ") 2", 1)}, "unknown"},
        {"other letter case", composed, {resolved("storage server (caf\xC3\xA9)", 1)}, "unknown"},
        {"longer computer name", composed, {resolved("Storage Server (" + composed + "s)", 1)}, "unknown"},
        {"first match wins",
         composed,
         {resolved("Storage Server (" + composed + ") (2)", 2), resolved("Storage Server (" + composed + ")", 1)},
         "running(Storage Server (" + composed + ") (2), 2)"},
        {"unresolved ahead of resolved",
         composed,
         {unresolved("Storage Server (" + composed + ")"), resolved("Storage Server (" + composed + ") (2)", 7)},
         "running(Storage Server (" + composed + ") (2), 7)"},
        {"unresolved alone", composed, {unresolved("Storage Server (" + composed + ")")}, "unknown"},
        {"another interface address of this computer",
         composed,
         {resolved("Storage Server (" + composed + ")", 9, "192.168.1.20")},
         "running(Storage Server (" + composed + "), 9)"},
        {"our name from another host",
         composed,
         {resolved("Storage Server (" + composed + ")", 9, "192.168.1.99")},
         "unknown"},
        {"a foreign host does not hide a local one behind it",
         composed,
         {resolved("Storage Server (" + composed + ")", 9, "192.168.1.99"),
          resolved("Storage Server (" + composed + ") (2)", 10)},
         "running(Storage Server (" + composed + ") (2), 10)"},
        {"unreadable computer name", "", {resolved("Storage Server ()", 5)}, "running(Storage Server (), 5)"},
        {"unreadable computer name, renamed",
         "",
         {resolved("Storage Server () (3)", 5)},
         "running(Storage Server () (3), 5)"},
        {"unreadable computer name, other", "", {resolved("Storage Server (x)", 5)}, "unknown"},
    };
    // The row's label is streamed after the check so that a failure names the row that broke.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(DaemonStatusProbe::statusFrom(c.results, identity(c.computerName))), c.expected) << c.what;
    }
}

// The name lambda reads name by reference. Changing name between the two calls flips the result
// from unknown to running, which shows that statusFrom asks the identity each time rather than
// keeping an earlier answer.
TEST(DaemonStatusProbeTest, StatusFromReadsTheComputerNameOnEveryCall) {
    std::string name = "First";
    MachineIdentity machine{[&] { return name; }, [](std::string_view) { return true; }};
    const std::vector<BonjourServiceResult> results{resolved("Storage Server (Second)", 4)};
    EXPECT_EQ(DaemonStatusProbe::statusFrom(results, machine).kind, Kind::unknown);
    name = "Second";
    EXPECT_EQ(DaemonStatusProbe::statusFrom(results, machine).kind, Kind::running);
}

// Streams against the real avahi-daemon.
class DaemonStatusProbeAvahiTest : public testing::Test {
protected:
    using Stream = platform::AsyncStream<DaemonDiscoveryState>;

    void SetUp() override { VT_REQUIRE_AVAHI_DAEMON(); }

    // A service type nobody else browses or publishes: "_vt" and 8 hex digits.
    static std::string privateType() {
        // Each call gives a fresh random type, so tests and test programs sharing the one
        // avahi-daemon never see each other's services on it.
        auto id = platform::Uuid::random().string().substr(0, 8);
        return "_vt" + id + "._tcp";
    }

    // Every call of the factory creates a new scanner on the loop's executor for type plus a
    // trailing dot. It also records a weak pointer in scanners, so a test can count the scanners
    // its streams made and see when one is freed. The name is this fixture's unique one, but the
    // address check is the live one, so services published on this host count as local.
    DaemonStatusProbe probe(const std::string& type) {
        auto factory = [this, type] {
            auto scanner = std::make_shared<nvr::ClassicBonjourScanner>(loop.executor(), type + ".");
            scanners.push_back(scanner);
            return scanner;
        };
        return DaemonStatusProbe(factory, MachineIdentity{[name = computerName] { return name; },
                                                          MachineIdentity::live().isAddressOfThisMachine});
    }

    // Skips states until wanted accepts one. An empty next() means the stream ended, and throwing
    // then makes the test fail instead of waiting forever.
    static asio::awaitable<DaemonDiscoveryState> firstState(Stream& stream,
                                                            std::function<bool(const DaemonDiscoveryState&)> wanted) {
        for (;;) {
            auto state = co_await stream.next();
            if (!state)
                throw std::runtime_error("the stream ended");
            if (wanted(*state))
                co_return *state;
        }
    }

    // Drives firstState on context and hands back the state it found, so a test body can wait in
    // plain sequential code.
    DaemonDiscoveryState waitFor(Stream& stream, std::function<bool(const DaemonDiscoveryState&)> wanted) {
        return testing_support::runOn(context, firstState(stream, std::move(wanted)));
    }

    static bool isRunning(const DaemonDiscoveryState& state) { return state.kind == Kind::running; }
    static bool isUnknown(const DaemonDiscoveryState& state) { return state.kind == Kind::unknown; }
    static bool isNotDetected(const DaemonDiscoveryState& state) { return state.kind == Kind::notDetected; }

    // A name unique to this fixture instance, so services from other tests on the shared daemon
    // never match as this computer.
    std::string computerName = testing_support::uniqueServiceName("Desk");
    // The context outlives the loop, whose threads may still be waking it as a test ends.
    asio::io_context context;
    platform::EventLoopGroup loop{2};
    // These are weak pointers, so the record never keeps a scanner alive;
    // EndingOneStreamStopsOnlyItsOwnScanner relies on seeing them expire.
    std::vector<std::weak_ptr<nvr::ClassicBonjourScanner>> scanners;
};

TEST_F(DaemonStatusProbeAvahiTest, FindsThisComputersDaemonUnderItsNameAndItsRenamedForm) {
    // This test uses a shared type, so only the unique computer name keeps other programs'
    // services from matching. The waits use predicates so that unrelated states pass by.
    auto stream = probe("_vtnvr._tcp").states();
    {
        // The scope withdraws this service before the renamed one appears, so the second running
        // state cannot come from it.
        AvahiPublisher daemon("Storage Server (" + computerName + ")", "_vtnvr._tcp", 45231, {});
        const auto state = waitFor(stream, isRunning);
        EXPECT_EQ(state.name, "Storage Server (" + computerName + ")");
        EXPECT_EQ(state.port, 45231);
    }
    AvahiPublisher renamed("Storage Server (" + computerName + ") (2)", "_vtnvr._tcp", 45232, {});
    // Requiring the new port ensures the state comes from the renamed service and not from a
    // report left over from the first one.
    const auto state = waitFor(stream, [](const auto& s) { return s.kind == Kind::running && s.port == 45232; });
    EXPECT_EQ(state.name, "Storage Server (" + computerName + ") (2)");
}

TEST_F(DaemonStatusProbeAvahiTest, FindsThisComputersDaemonUnderTheNameAvahiGaveItAfterAConflict) {
    const auto type = privateType();
    const std::string name = "Storage Server (" + computerName + ")";
    auto stream = probe(type).states();
    // Another computer holds the name, so the daemon ends up published as "... #2"; the other computer's
    // claim carries no browse record and the probe sees only the renamed service.
    testing_support::ForeignServiceClaim other(name, type);
    // The probe has to accept the " #2" form here, which the table's "renamed by Avahi" rows also
    // cover.
    AvahiPublisher daemon(name, type, 45235, {}, name + " #2");
    EXPECT_EQ(describe(waitFor(stream, isRunning)), "running(" + name + " #2, 45235)");
}

TEST_F(DaemonStatusProbeAvahiTest, OtherNamesAreUnknownAndNoServiceIsNotDetected) {
    const auto type = privateType();
    auto stream = probe(type).states();
    {
        AvahiPublisher other("Storage Server (" + computerName + "-other)", type, 45233, {});
        // The very first state is taken as it comes. On the private type the only service is the
        // one whose name differs from this computer's, so that state must be unknown.
        const auto state = waitFor(stream, [](const auto&) { return true; });
        EXPECT_EQ(describe(state), "unknown");
    }
    // Once the other service is withdrawn at the end of the scope, the stream has to fall back to
    // notDetected.
    waitFor(stream, isNotDetected);
}

TEST_F(DaemonStatusProbeAvahiTest, EndingOneStreamStopsOnlyItsOwnScanner) {
    const auto type = privateType();
    const auto machineProbe = probe(type);
    // The first stream is held in a unique_ptr so the test can end it partway through with
    // reset().
    auto first = std::make_unique<Stream>(machineProbe.states());
    auto second = machineProbe.states();
    // Each states() call runs the factory once, so two streams mean two scanners.
    ASSERT_EQ(scanners.size(), 2u);

    AvahiPublisher daemon("Storage Server (" + computerName + ")", type, 45234, {});
    waitFor(*first, isRunning);
    waitFor(second, isRunning);

    // Destroying the stream stops its scanner. The stop runs asynchronously on the loop, which is
    // why the expiry below is polled against a deadline.
    first.reset();
    // The first scanner is released once its stop has run; the second keeps reporting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!scanners[0].expired() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(scanners[0].expired());
    EXPECT_FALSE(scanners[1].expired());
    // The second stream then has to report notDetected, which proves it is still live after the
    // first one ended.
    daemon.withdraw();
    waitFor(second, isNotDetected);
}

} // namespace
