// The Manager environment: the local daemon's client through its lifecycle (with a recording client
// factory), the list and selection, the observation rule, and the discovery task fed by a scripted Bonjour
// bridge.

// Before any Qt header: the script has a member named like Qt's "emit" keyword macro.
#include "support/AsyncTesting.hpp"
#include "support/ScriptedBonjourBridge.hpp"

#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include "Platform/Async/EventLoopGroup.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using manager::DaemonDiscoveryState;
using manager::DaemonStatusProbe;
using manager::MachineIdentity;
using manager::ManagerEnvironment;
using nvr::StorageServerDescriptor;

class ManagerEnvironmentTest : public testing::Test {
protected:
    // Drains whatever work is already ready on the context, such as a pending shutdown coroutine,
    // before the fixture's members are destroyed.
    void TearDown() override { testing_support::runReadyWork(context); }

    // Every factory captures `this`, so a test can change `failCreation` or `list` after the
    // environment is built and the next call sees the change.
    ManagerEnvironment::Dependencies dependencies() {
        ManagerEnvironment::Dependencies d;
        // The port is recorded before the failure check, so a failed attempt still counts: two
        // tries on 12543 leave `made` as {12543, 12543}.
        d.makeDaemonService = [this](std::int64_t port) {
            made.push_back(port);
            if (failCreation)
                throw std::runtime_error("no client");
            // Takes the real settings for the port and only points them at the fixture's
            // one-thread loop group.
            auto settings = ManagerEnvironment::daemonServiceSettings(port);
            settings.eventLoopGroup = &loop;
            return nvr::OldHttpService::make(settings);
        };
        // Records the port of the client being retired and finishes at once; tests drive the
        // context until the entry shows up.
        d.shutdownService = [this](std::shared_ptr<nvr::OldHttpService> service) -> asio::awaitable<void> {
            shutDown.push_back(service->port());
            co_return;
        };
        // Returns a copy of the current `list` on each call, so `refresh()` sees entries pushed or
        // popped since construction.
        d.loadDescriptors = [this] { return list; };
        // The probe's scanner runs on the context's executor with the scripted Bonjour factory;
        // the machine identity names this machine "Desk" and accepts every name.
        d.makeProbe = [this] {
            return DaemonStatusProbe(
                [this] {
                    return std::make_shared<nvr::ClassicBonjourScanner>(context.get_executor(), "_vtnvr._tcp.",
                                                                        bonjour.factory());
                },
                MachineIdentity{[] { return std::string("Desk"); }, [](std::string_view) { return true; }});
        };
        d.mainExecutor = context.get_executor();
        return d;
    }

    // Runs the main thread's work until `done` holds; the deadline is only a safety net.
    template <class Predicate> bool runUntil(Predicate done) {
        // Sixty seconds only bounds a hung test; the loop normally ends as soon as `done()` holds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // `run_one_for` leaves the context stopped once it runs out of work, and a stopped
            // context returns at once, so it is restarted before each step.
            context.restart();
            context.run_one_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    // The id must parse, because it is dereferenced without a check; a local entry is named "This
    // Mac", any other "Other", and neither carries a bundle.
    static StorageServerDescriptor entry(const char* id, bool isLocalhost, std::int64_t port = 12543) {
        return {*platform::Uuid::parse(id),
                isLocalhost ? "This Mac" : "Other",
                "127.0.0.1",
                port,
                std::nullopt,
                isLocalhost};
    }

    // The context outlives the loop: the services' work on the loop's thread delivers to the context, and may
    // still be doing so as a test ends; the loop's threads are joined first.
    asio::io_context context;
    platform::EventLoopGroup loop{1};
    testing_support::ScriptedBonjour bonjour;
    // One local entry; the first test shows `localName` and `defaultDaemonPort` give "This Mac"
    // and 12543.
    std::vector<StorageServerDescriptor> list{
        StorageServerDescriptor::localhost(ManagerEnvironment::localName, ManagerEnvironment::defaultDaemonPort)};
    bool failCreation = false;
    std::vector<std::int64_t> made;
    // Holds `service->port()` of each retired client in the order the shutdowns ran.
    std::vector<std::int32_t> shutDown;
};

TEST_F(ManagerEnvironmentTest, StartsWithTheListAndItsFirstEntrySelected) {
    // The constructor loads the list, selects the local marker ID, makes no client yet and has
    // already started the probe task.
    ManagerEnvironment environment(dependencies());
    ASSERT_EQ(environment.descriptors().size(), 1u);
    EXPECT_EQ(environment.descriptors()[0].name, "This Mac");
    EXPECT_EQ(environment.descriptors()[0].port, 12543);
    EXPECT_EQ(environment.selectedID(), StorageServerDescriptor::localhostMarkerID());
    EXPECT_EQ(environment.daemonNVRService(), nullptr);
    EXPECT_EQ(environment.daemonPort(), std::nullopt);
    EXPECT_TRUE(environment.daemonProbeTask().isValid());
}

TEST_F(ManagerEnvironmentTest, FollowsTheClientLifecycle) {
    ManagerEnvironment environment(dependencies());
    // The spies count every emission from here on, so the totals at the end cover the whole
    // lifecycle.
    QSignalSpy services(&environment, &ManagerEnvironment::daemonNVRServiceChanged);
    QSignalSpy ports(&environment, &ManagerEnvironment::daemonPortChanged);

    // A running daemon on 12543 makes the first client, whose settings come from
    // `daemonServiceSettings`.
    environment.apply(DaemonDiscoveryState::running("Storage Server (Desk)", 12543));
    ASSERT_NE(environment.daemonNVRService(), nullptr);
    const auto first = environment.daemonNVRService();
    EXPECT_EQ(first->host(), "127.0.0.1");
    EXPECT_EQ(first->port(), 12543);
    EXPECT_EQ(first->name(), "Local Daemon");
    EXPECT_TRUE(first->useHTTPS());
    EXPECT_TRUE(first->isDaemonProcess());
    EXPECT_EQ(first->pinnedCertificate(), std::nullopt);
    EXPECT_EQ(environment.daemonPort(), 12543);

    // The same port again changes nothing.
    environment.apply(DaemonDiscoveryState::running("Storage Server (Desk)", 12543));
    EXPECT_EQ(environment.daemonNVRService(), first);
    EXPECT_EQ(made, (std::vector<std::int64_t>{12543}));

    // A new port replaces the client and shuts the old one down.
    environment.apply(DaemonDiscoveryState::running("Storage Server (Desk)", 12600));
    // The new client is in place at once; only the old one's shutdown is asynchronous.
    EXPECT_EQ(environment.daemonNVRService()->port(), 12600);
    EXPECT_EQ(environment.daemonPort(), 12600);
    // The shutdown coroutine is posted to the main executor, so the context must run before it
    // records 12543.
    ASSERT_TRUE(runUntil([&] { return shutDown.size() == 1; }));
    EXPECT_EQ(shutDown, (std::vector<std::int32_t>{12543}));

    // Losing the daemon drops the client; a second loss shuts nothing down.
    environment.apply(DaemonDiscoveryState::unknown());
    EXPECT_EQ(environment.daemonNVRService(), nullptr);
    EXPECT_EQ(environment.daemonPort(), std::nullopt);
    environment.apply(DaemonDiscoveryState::notDetected());
    ASSERT_TRUE(runUntil([&] { return shutDown.size() >= 2; }));
    context.restart();
    context.poll(); // a shutdown wrongly started by the second loss would be ready to run by now
    EXPECT_EQ(shutDown, (std::vector<std::int32_t>{12543, 12600}));
    EXPECT_EQ(made, (std::vector<std::int64_t>{12543, 12600}));
    // Every client assignment notified, also the second "none"; the port only when it changed.
    EXPECT_EQ(services.count(), 2 + 2 + 1 + 1);
    // The port changed three times: to 12543, to 12600, and back to none.
    EXPECT_EQ(ports.count(), 3);
}

TEST_F(ManagerEnvironmentTest, AClientThatCannotBeMadeIsTriedAgainForTheSamePort) {
    ManagerEnvironment environment(dependencies());
    // Failure is switched on after construction; the factory throws, yet the port is recorded with
    // no client behind it.
    failCreation = true;
    environment.apply(DaemonDiscoveryState::running("Storage Server (Desk)", 12543));
    EXPECT_EQ(environment.daemonPort(), 12543);
    EXPECT_EQ(environment.daemonNVRService(), nullptr);
    failCreation = false;
    // With no client for 12543 the same port is not treated as unchanged, so creation is tried
    // again.
    environment.apply(DaemonDiscoveryState::running("Storage Server (Desk)", 12543));
    EXPECT_NE(environment.daemonNVRService(), nullptr);
    EXPECT_EQ(made, (std::vector<std::int64_t>{12543, 12543}));
}

TEST_F(ManagerEnvironmentTest, APortBeyondThe32BitRangeMakesNoClient) {
    // 1 << 31 is 2147483648, one past the largest 32-bit signed value, so it throws; 65535 still
    // fits.
    EXPECT_THROW(ManagerEnvironment::daemonServiceSettings(std::int64_t(1) << 31), std::out_of_range);
    EXPECT_EQ(ManagerEnvironment::daemonServiceSettings(65535).port, 65535);
}

TEST_F(ManagerEnvironmentTest, RefreshKeepsAValidSelection) {
    const char* other = "6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234";
    // A second, non-local entry gives the selection somewhere else to go.
    list.push_back(entry(other, false));
    ManagerEnvironment environment(dependencies());
    QSignalSpy selections(&environment, &ManagerEnvironment::selectedIDChanged);
    QSignalSpy lists(&environment, &ManagerEnvironment::descriptorsChanged);

    environment.setSelectedID(platform::Uuid::parse(other));
    environment.setSelectedID(platform::Uuid::parse(other)); // unchanged: no signal
    EXPECT_EQ(selections.count(), 1);
    environment.refresh();
    EXPECT_EQ(environment.selectedID(), platform::Uuid::parse(other));
    EXPECT_EQ(lists.count(), 1) << "a list assignment always notifies";

    // With the selected entry gone, refresh falls back to the first entry's ID, the local marker.
    list.pop_back();
    environment.refresh();
    EXPECT_EQ(environment.selectedID(), StorageServerDescriptor::localhostMarkerID());

    // An empty selection stays empty across refresh; it is not replaced with the first entry.
    environment.setSelectedID(std::nullopt);
    environment.refresh();
    EXPECT_EQ(environment.selectedID(), std::nullopt);
}

TEST_F(ManagerEnvironmentTest, AdoptsTheBonjourPortOnlyForALocalEntryWithoutBundle) {
    ManagerEnvironment environment(dependencies());
    QSignalSpy lists(&environment, &ManagerEnvironment::descriptorsChanged);
    // The local entry gets the Bonjour port but keeps the marker ID.
    environment.adoptBonjourPort(12600);
    EXPECT_EQ(environment.descriptors()[0].port, 12600);
    EXPECT_EQ(environment.descriptors()[0].id, StorageServerDescriptor::localhostMarkerID());
    environment.adoptBonjourPort(12600);
    EXPECT_EQ(lists.count(), 2) << "the replacement notifies even with the same port";

    // Once the local entry carries a bundle, refresh loads it and the Bonjour port no longer
    // replaces its port.
    list[0].bundle = nvr::ConnectionBundle{"u", "n", std::nullopt, {"127.0.0.1:12543"}, 12543, std::nullopt};
    environment.refresh();
    environment.adoptBonjourPort(12700);
    EXPECT_EQ(environment.descriptors()[0].port, 12543);
}

TEST_F(ManagerEnvironmentTest, TheDiscoveryTaskAppliesWhatBonjourReports) {
    ManagerEnvironment environment(dependencies());
    // The bridge must exist and be running before reports are scripted, since the scanner is
    // started by the environment's own task.
    ASSERT_TRUE(runUntil([&] { return bonjour.bridgeCount() == 1 && bonjour.isRunning(0); }));
    bonjour.found("Storage Server (Desk)");
    bonjour.resolved("Storage Server (Desk)", {testing_support::ipv4Record("127.0.0.1", 12600)});
    ASSERT_TRUE(runUntil([&] { return environment.daemonNVRService() != nullptr; }));
    EXPECT_EQ(environment.daemonPort(), 12600);
    bonjour.removed("Storage Server (Desk)");
    ASSERT_TRUE(runUntil([&] { return environment.daemonNVRService() == nullptr; }));
    EXPECT_EQ(environment.daemonPort(), std::nullopt);
}

} // namespace
