// The detail view model against real peers where it crosses a boundary: a fake launchctl and pkexec with a
// temporary plist path, the keychain's file store, an HTTPS recorder serving status documents, and Bonjour
// states from a scripted bridge through the real scanner and probe. Time moves only by the manual clock.

// Before any Qt header: the script has a member named like Qt's "emit" keyword macro.
#include "support/ScriptedBonjourBridge.hpp"

#include "Vantorix_Manager/Model/StorageServerDetailVM.hpp"

#include "NvrAPI/NVRError.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "NvrNet/Video/ManualTestClock.hpp"
#include "NvrStorageDaemon/DaemonClientError.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"
#include "support/FakeRecorder.hpp"
#include "support/KeychainSandbox.hpp"
#include "support/LogLinesSince.hpp"
#include "support/TestCertificates.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace kc = platform::keychain;
using manager::DaemonStatusProbe;
using manager::MachineIdentity;
using manager::ManagerEnvironment;
using manager::StorageServerDetailVM;
using nvr::DaemonControl;
using nvr::NVRError;
using nvr::StorageServerDescriptor;
using testing_support::FakeCommands;
using testing_support::FakeRecorder;
using testing_support::KeychainSandbox;
using testing_support::ScriptedReply;
using testing_support::TestCertificates;
using RunState = DaemonControl::RunState;
using Display = StorageServerDetailVM::StatusDisplay;
using Tint = Display::Tint;
using namespace std::chrono_literals;

// One enabled disk with 400 of 1000 bytes free.
const char* const kStatusJson =
    R"({"version":"2.1","status":"running","disks":[{"id":"d1","label":"Main","mountPath":"/mnt/a",)"
    R"("capacityBytes":1000,"freeBytes":400,"isEnabled":true,"isAvailable":true}],"totalStoredBytes":600})";
// The same document except that the disk is disabled, so a test can tell a later poll's answer
// from an earlier one.
const char* const kOtherStatusJson =
    R"({"version":"2.1","status":"running","disks":[{"id":"d1","label":"Main","mountPath":"/mnt/a",)"
    R"("capacityBytes":1000,"freeBytes":400,"isEnabled":false,"isAvailable":true}],"totalStoredBytes":600})";
// The same UUID appears in the bundle helper, in the keychain item and in the expected sweep log
// line.
const char* const kUuid = "6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234";

// How many of the lines logged since `since` end with `message`.
std::size_t loggedCount(const testing_support::LogLinesSince& since, std::string_view message) {
    // Only lines added after `since` was taken are counted, and a match must end the line.
    std::size_t count = 0;
    for (const auto& line : since.added())
        if (line.ends_with(message))
            ++count;
    return count;
}

class DetailVMTest : public testing::Test {
protected:
    // `MainThread` posts to the test's context; launchctl is replaced by a fake, the plist sits in
    // a temporary folder, and the administrator shell pairs a callback returning false with the
    // fakes' bin folder.
    void SetUp() override {
        platform::MainThread::setExecutor(context.get_executor());
        control.launchctlPath = fakes.writeLaunchctl().string();
        control.mainPlistPath = (plistFolder.path() / "com.vantorix.fennrec.5.plist").string();
        control.administratorShell = {[] { return false; }, fakes.binFolder().string()};
    }
    void TearDown() override {
        // Ready work runs while the main-thread executor is still set, and only then is it reset.
        testing_support::runReadyWork(context);
        platform::MainThread::reset();
    }

    // Installation is judged by the plist file's presence, so writing a stub or removing it is
    // enough.
    void install(bool installed) {
        if (installed)
            std::ofstream(control.mainPlistPath) << "<plist/>";
        else
            std::filesystem::remove(control.mainPlistPath);
    }
    void launchdSays(RunState state) {
        // Not loaded is scripted as exit status 113 with "Could not find service" on stderr;
        // loaded and running print a state line on stdout.
        if (state == RunState::notLoaded)
            fakes.script("print", {.stderr_ = "Could not find service", .status = 113});
        else
            fakes.script("print",
                         {.stdout_ = state == RunState::running ? "\tstate = running\n" : "\tstate = waiting\n"});
    }
    std::size_t printCalls() const {
        std::size_t count = 0;
        // Counts only `launchctl print` calls, which is how a launchd refresh shows up.
        for (const auto& call : fakes.calls("launchctl"))
            count += !call.empty() && call[0] == "print";
        return count;
    }

    // The probe reads Bonjour from whichever script is passed, so the view model and the
    // environment can listen to different scripts.
    DaemonStatusProbe probeOf(testing_support::ScriptedBonjour& script) {
        return DaemonStatusProbe(
            [this, &script] {
                return std::make_shared<nvr::ClassicBonjourScanner>(context.get_executor(), "_vtnvr._tcp.",
                                                                    script.factory());
            },
            MachineIdentity{[] { return std::string("Desk"); }, [](std::string_view) { return true; }});
    }

    StorageServerDetailVM::Dependencies dependencies() {
        StorageServerDetailVM::Dependencies d;
        d.daemonControl = control;
        d.clock = clock;
        // The view model reads the time through this lambda, so tests move `now` by hand.
        d.now = [this] { return now; };
        // Each short-lived status client is recorded here; clients taken from the environment
        // never pass through, so `made` stays empty for them.
        d.makeStatusService = [this](nvr::OldHttpService::Settings settings) {
            made.push_back(settings);
            return nvr::OldHttpService::make(std::move(settings));
        };
        d.credentialStore = &store;
        d.mainExecutor = context.get_executor();
        return d;
    }

    std::unique_ptr<StorageServerDetailVM>
    makeVM(StorageServerDescriptor entry = StorageServerDescriptor::localhost("This Mac",
                                                                              ManagerEnvironment::defaultDaemonPort)) {
        return std::make_unique<StorageServerDetailVM>(std::move(entry), probeOf(bonjour), dependencies());
    }

    // An environment whose own discovery hears nothing; tests hand it a client when they need one.
    std::unique_ptr<ManagerEnvironment> makeEnvironment() {
        // This environment's probe uses `quietBonjour`, which is never scripted, so it makes no
        // client of its own.
        ManagerEnvironment::Dependencies d;
        d.makeDaemonService = [](std::int64_t port) {
            return nvr::OldHttpService::make(ManagerEnvironment::daemonServiceSettings(port));
        };
        d.shutdownService = [](std::shared_ptr<nvr::OldHttpService>) -> asio::awaitable<void> { co_return; };
        d.loadDescriptors = [] {
            return std::vector{StorageServerDescriptor::localhost("This Mac", ManagerEnvironment::defaultDaemonPort)};
        };
        d.makeProbe = [this] { return probeOf(quietBonjour); };
        d.mainExecutor = context.get_executor();
        return std::make_unique<ManagerEnvironment>(std::move(d));
    }

    // The bundle lists one loopback address on `port` and carries the certificate to pin, if there
    // is one.
    nvr::ConnectionBundle bundle(std::int64_t port, std::optional<std::vector<std::uint8_t>> certificate) {
        return {kUuid, "Storage Server (Desk)", std::move(certificate), {"127.0.0.1:" + std::to_string(port)}, port,
                "Desk"};
    }
    StorageServerDescriptor localEntryWith(nvr::ConnectionBundle b) {
        // The entry takes its port from the bundle and is flagged as local.
        return {*platform::Uuid::parse(kUuid), "This Mac", "127.0.0.1", b.port, std::move(b), true};
    }

    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(context, std::move(task)); }

    // Runs the main thread's work until `done` holds; the deadline is only a safety net.
    template <class Predicate> bool runUntil(Predicate done) {
        // Same loop as in the environment tests: a restart before each step, and a deadline that
        // is only a net.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            context.restart();
            context.run_one_for(20ms);
        }
        return done();
    }
    bool waitForSleepers(std::size_t count) {
        // The sleeper count comes back as an awaitable, so each check runs it on the context.
        return runUntil([&] { return run(clock->sleeperCount()) >= count; });
    }
    void advance(nvr::TestClock::Duration by) { run(clock->advance(by)); }
    // Ends a task of loops that wait on the manual clock: cancelled, they end at their next wake-up.
    void stop(platform::TaskHandle& task) {
        // Cancelling takes effect only when a loop wakes, and the manual clock wakes it only when
        // advanced, hence one poll interval per round.
        task.cancel();
        ASSERT_TRUE(runUntil([&] {
            if (!task.isDone())
                advance(StorageServerDetailVM::pollInterval);
            return task.isDone();
        }));
    }

    // Sets the endpoint's live port as Bonjour would, and waits until it took effect.
    void setLivePort(StorageServerDetailVM& vm, std::int64_t port) {
        // Keeps the endpoint's host and changes only the live port, which is what the poll needs
        // before it sends anything.
        run(vm.endpoint().updateLiveAddress(vm.endpoint().host(), port));
    }

    // One status poll: the loop is asleep, the clock moves on, and the loop is back asleep after its fetch.
    void pollOnce() {
        // The first wait makes sure the advance wakes a sleeping loop; the second makes sure that
        // cycle's fetch finished before the test reads its result.
        ASSERT_TRUE(waitForSleepers(1));
        advance(StorageServerDetailVM::pollInterval);
        ASSERT_TRUE(waitForSleepers(1));
    }

    asio::io_context context;
    // The manual clock runs on the context and moves only when `advance` is called.
    std::shared_ptr<nvr::ManualTestClock> clock = std::make_shared<nvr::ManualTestClock>(context.get_executor());
    platform::Date now{800'000'000.0};
    FakeCommands fakes;
    testing_support::TemporaryDirectory plistFolder;
    DaemonControl::Configuration control;
    testing_support::ScriptedBonjour bonjour;
    testing_support::ScriptedBonjour quietBonjour;
    manager::ManagerCredentialStore store{"com.vantorix.manager.detail-test"};
    std::vector<nvr::OldHttpService::Settings> made;
};

// ---- State, derived values and the status line ----

TEST_F(DetailVMTest, StartsFromTheEntryAndTheInstallation) {
    // Installed, with no bundle and nothing read from launchd yet.
    install(true);
    auto local = makeVM();
    EXPECT_EQ(local->endpoint().daemonUUID(), "127.0.0.1") << "an entry without a bundle is named by its host";
    EXPECT_EQ(local->endpoint().effectivePort(), 12543);
    EXPECT_EQ(local->ownBundle(), std::nullopt);
    EXPECT_TRUE(local->lastInstalledSnapshot());
    EXPECT_EQ(local->rawState(), RunState::notLoaded);
    EXPECT_FALSE(local->canToggle());
    EXPECT_TRUE(local->disks().empty());
    EXPECT_EQ(local->statusDisplay().headline, "Storage Server is stopped") << "nothing read from launchd yet";

    install(false);
    // A bundle supplies the daemon UUID and becomes the view model's own bundle; with the plist
    // gone, the installation snapshot reads false.
    auto withBundle = makeVM(localEntryWith(bundle(12600, std::nullopt)));
    EXPECT_EQ(withBundle->endpoint().daemonUUID(), kUuid);
    EXPECT_EQ(withBundle->ownBundle(), bundle(12600, std::nullopt));
    EXPECT_FALSE(withBundle->lastInstalledSnapshot());
}

TEST_F(DetailVMTest, CanToggleFollowsTheEnvironmentsClient) {
    auto vm = makeVM();
    auto env = makeEnvironment();
    QSignalSpy toggles(vm.get(), &StorageServerDetailVM::canToggleChanged);
    vm->setManagerEnv(env.get());
    // Attaching an environment with no client leaves toggling off.
    EXPECT_FALSE(vm->canToggle());
    // A running daemon makes the environment create a client, which turns toggling on; losing the
    // daemon drops it again.
    env->apply(manager::DaemonDiscoveryState::running("Storage Server (Desk)", 12543));
    EXPECT_TRUE(vm->canToggle());
    env->apply(manager::DaemonDiscoveryState::notDetected());
    EXPECT_FALSE(vm->canToggle());
    EXPECT_GE(toggles.count(), 3);
}

TEST_F(DetailVMTest, ScalarsNotifyOnlyWhenTheyChangeRecordsOnEverySet) {
    // Each case sets the same value twice: scalars notify on the first set only, while the
    // record-like properties notify on both.
    auto vm = makeVM();
    auto env = makeEnvironment();
    using VM = StorageServerDetailVM;
    struct Case {
        const char* name;
        void (VM::*signal)();
        std::function<void(VM&)> set;
        int expected; // signals after two identical sets
    };
    const platform::Date date{5.0};
    const Case cases[] = {
        {"bonjourName", &VM::bonjourNameChanged, [](VM& v) { v.setBonjourName("n"); }, 1},
        {"rawState", &VM::rawStateChanged, [](VM& v) { v.setRawState(RunState::running); }, 1},
        {"firstSeenRunning", &VM::firstSeenRunningChanged, [&](VM& v) { v.setFirstSeenRunning(date); }, 1},
        {"lastSeenRunning", &VM::lastSeenRunningChanged, [&](VM& v) { v.setLastSeenRunning(date); }, 1},
        {"everSeenBonjour", &VM::everSeenBonjourChanged, [](VM& v) { v.setEverSeenBonjour(true); }, 1},
        {"showFDAGuidance", &VM::showFDAGuidanceChanged, [](VM& v) { v.setShowFDAGuidance(true); }, 1},
        {"actionError", &VM::actionErrorChanged, [](VM& v) { v.setActionError("e"); }, 1},
        {"confirmSSUninstallVisible", &VM::confirmSSUninstallVisibleChanged,
         [](VM& v) { v.setConfirmSSUninstallVisible(true); }, 1},
        {"isUninstallingSS", &VM::isUninstallingSSChanged, [](VM& v) { v.setIsUninstallingSS(true); }, 1},
        {"lastInstalledSnapshot", &VM::lastInstalledSnapshotChanged, [](VM& v) { v.setLastInstalledSnapshot(true); },
         1},
        {"startupLogged", &VM::startupLoggedChanged, [](VM& v) { v.setStartupLogged(true); }, 1},
        {"serverStatus", &VM::serverStatusChanged, [](VM& v) { v.setServerStatus(std::nullopt); }, 2},
        {"ownBundle", &VM::ownBundleChanged, [](VM& v) { v.setOwnBundle(std::nullopt); }, 2},
        {"managerEnv", &VM::managerEnvChanged, [&](VM& v) { v.setManagerEnv(env.get()); }, 2},
    };
    // A fresh spy per case, so each count covers exactly that case's two sets.
    for (const auto& c : cases) {
        QSignalSpy spy(vm.get(), c.signal);
        c.set(*vm);
        c.set(*vm);
        EXPECT_EQ(spy.count(), c.expected) << c.name;
    }
}

TEST_F(DetailVMTest, StatusDisplayTakesTheFirstRowThatApplies) {
    const Display notInstalled{"Storage Server is not installed", "Click Install Storage Server above to get started.",
                               "circle.slash", Tint::secondary};
    const Display running{"Storage Server is running",
                          "Advertised on the network as \u201CStorage Server (Desk) (2)\u201D.",
                          "checkmark.circle.fill", Tint::green};
    const Display notAdvertising{"Storage Server is running but not advertising",
                                 "Most common cause: Full Disk Access is not granted. Click the button above.",
                                 "exclamationmark.triangle.fill", Tint::orange};
    const Display starting{"Storage Server is starting", "Waiting for the daemon to come fully online.",
                           "circle.dotted", Tint::yellow};
    const Display stopped{"Storage Server is stopped", "Click Start to launch the daemon.", "pause.circle",
                          Tint::secondary};
    struct Case {
        const char* name;
        bool installed;
        RunState state;
        bool named;
        std::optional<double> firstSeenAgo;
        std::optional<double> lastSeenAgo;
        bool everSeenBonjour;
        Display expected;
    };
    // Read across the cases: running for 3 s with no name is still starting, and at 4 s without
    // any sighting it is not advertising; loaded and seen running 8 s ago is not advertising, 10 s
    // ago with a past sighting is starting, and 10.5 s ago is stopped.
    const Case cases[] = {
        {"plist absent beats everything", false, RunState::running, true, 60, 0, true, notInstalled},
        {"running and advertised", true, RunState::running, true, 60, 0, true, running},
        {"running 3 s, no Bonjour yet", true, RunState::running, false, 3, 0, false, starting},
        {"running 4 s, never advertised", true, RunState::running, false, 4, 0, false, notAdvertising},
        {"running 4 s, advertised earlier", true, RunState::running, false, 4, 0, true, starting},
        {"loaded, seen running 8 s ago", true, RunState::loaded, false, 30, 8, false, notAdvertising},
        {"loaded, seen running 10 s ago", true, RunState::loaded, false, 30, 10, true, starting},
        {"loaded, seen running 10.5 s ago", true, RunState::loaded, false, 30, 10.5, false, stopped},
        {"running by launchd, never dated", true, RunState::running, false, std::nullopt, std::nullopt, false,
         starting},
        {"name without a running job", true, RunState::loaded, true, std::nullopt, std::nullopt, true, stopped},
    };
    for (const auto& c : cases) {
        // Installation is set before the view model is built, since construction reads it.
        install(c.installed);
        auto vm = makeVM();
        vm->setRawState(c.state);
        if (c.named)
            vm->setBonjourName("Storage Server (Desk) (2)");
        // Dates are set relative to the fixture's `now`, which the view model reads through its
        // `now` dependency.
        if (c.firstSeenAgo)
            vm->setFirstSeenRunning(now - *c.firstSeenAgo);
        if (c.lastSeenAgo)
            vm->setLastSeenRunning(now - *c.lastSeenAgo);
        vm->setEverSeenBonjour(c.everSeenBonjour);
        EXPECT_EQ(vm->statusDisplay(), c.expected) << c.name;
    }
}

// ---- The launchd refresh and the uninstall sweep ----

TEST_F(DetailVMTest, RefreshFollowsLaunchdAndKeepsTheDatesForTenSeconds) {
    install(true);
    auto vm = makeVM();
    launchdSays(RunState::running);
    // The first running sighting sets both dates to the current time and asks launchd for the
    // job's system label.
    run(vm->refreshLocal());
    EXPECT_EQ(vm->rawState(), RunState::running);
    EXPECT_EQ(vm->firstSeenRunning(), now);
    EXPECT_EQ(vm->lastSeenRunning(), now);
    EXPECT_EQ(fakes.calls("launchctl").back(), (std::vector<std::string>{"print", "system/com.vantorix.fennrec.5"}));

    const auto firstSeen = now;
    // Two seconds later the first date holds and the last one moves.
    now += 2;
    run(vm->refreshLocal());
    EXPECT_EQ(vm->firstSeenRunning(), firstSeen);
    EXPECT_EQ(vm->lastSeenRunning(), now);

    const auto lastSeen = now;
    launchdSays(RunState::loaded);
    // At exactly 10 s after the last sighting the dates are kept; half a second more clears both.
    now += 10;
    run(vm->refreshLocal());
    EXPECT_EQ(vm->rawState(), RunState::loaded);
    EXPECT_EQ(vm->lastSeenRunning(), lastSeen) << "10 s after the last sighting still counts";
    now += 0.5;
    run(vm->refreshLocal());
    EXPECT_EQ(vm->firstSeenRunning(), std::nullopt);
    EXPECT_EQ(vm->lastSeenRunning(), std::nullopt);

    // Not installed: the dates go at once, the run state stays, and launchctl is not asked.
    launchdSays(RunState::running);
    run(vm->refreshLocal());
    const auto asked = printCalls();
    // The plist is removed after a running refresh, so the check shows that launchd is not asked
    // while uninstalled.
    install(false);
    run(vm->refreshLocal());
    EXPECT_EQ(vm->rawState(), RunState::running);
    EXPECT_EQ(vm->lastSeenRunning(), std::nullopt);
    EXPECT_EQ(printCalls(), asked);
    EXPECT_FALSE(vm->lastInstalledSnapshot());
}

TEST_F(DetailVMTest, TheUninstallSweepRunsOnceWhenThePlistGoesWhileMarked) {
    struct Case {
        const char* name;
        bool withBundle;
        bool marked;
        bool deleted;
        const char* logged; // nullptr: no sweep
    };
    const Case cases[] = {
        {"bundle, marked", true, true, true,
         "Storage Server uninstall complete; swept local Keychain (uuid=6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234)"},
        {"no bundle, marked", false, true, false, "Storage Server uninstall complete; swept local Keychain (uuid=nil)"},
        {"bundle, not marked", true, false, false, nullptr},
    };
    for (const auto& c : cases) {
        // Each case starts from its own keychain sandbox.
        KeychainSandbox sandbox;
        // A stored bundle carrying `kUuid`, written with after-first-unlock accessibility through
        // the store's base query.
        auto query = store.baseQuery();
        query.attributes.accessible = kc::Accessibility::afterFirstUnlock;
        const std::string data = R"({"daemonUUID":"6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234","daemonName":"n",)"
                                 R"("addresses":["127.0.0.1:12543"],"port":12543})";
        ASSERT_EQ(kc::addItem(query, kc::Bytes(data.begin(), data.end())), kc::errSecSuccess);
        testing_support::LogLinesSince since;

        install(true);
        // The bundle case carries `kUuid`; the other entry has no bundle, so its log line shows
        // uuid=nil.
        auto vm = c.withBundle ? makeVM(localEntryWith(bundle(12543, std::nullopt))) : makeVM();
        vm->setIsUninstallingSS(c.marked);
        run(vm->refreshLocal()); // the uninstaller was opened but has not removed anything yet
        EXPECT_EQ(vm->isUninstallingSS(), c.marked) << c.name;
        install(false);
        run(vm->refreshLocal());
        // The mark is cleared by the sweep, so a second refresh with no plist finds nothing to
        // sweep.
        run(vm->refreshLocal()); // a later refresh sweeps no more
        EXPECT_FALSE(vm->isUninstallingSS()) << c.name;
        // The item is deleted only in the marked case with a bundle; with no bundle the sweep runs
        // and logs, yet the item remains.
        EXPECT_EQ(store.load().has_value(), !c.deleted) << c.name;
        if (c.logged)
            EXPECT_EQ(loggedCount(since, c.logged), 1u) << c.name;
        store.remove();
    }
}

// ---- Start and stop ----

TEST_F(DetailVMTest, ADaemonActionLeavesItsOutcomeAndReadsLaunchdAgain) {
    struct Case {
        const char* name;
        FakeCommands::PkexecMode mode;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"success clears an earlier error", FakeCommands::PkexecMode::runs, std::nullopt},
        {"dismissed dialog", FakeCommands::PkexecMode::dismissed, "Canceled"},
    };
    install(true);
    launchdSays(RunState::running);
    // The fake pkexec is written once, and each case only switches its mode.
    fakes.writePkexec(FakeCommands::PkexecMode::runs);
    for (const auto& c : cases) {
        fakes.setPkexecMode(c.mode);
        auto vm = makeVM();
        vm->setActionError("earlier");
        QSignalSpy performing(vm.get(), &StorageServerDetailVM::isPerformingDaemonActionChanged);
        const auto asked = printCalls();
        run(vm->performDaemonAction(DaemonControl::Action::start));
        EXPECT_EQ(vm->actionError(), c.error) << c.name;
        // The performing flag turns on and then off, so two signals per action.
        EXPECT_EQ(performing.count(), 2) << c.name;
        EXPECT_FALSE(vm->isPerformingDaemonAction());
        // Whatever the outcome, the action ends with exactly one more launchd read.
        EXPECT_EQ(printCalls(), asked + 1) << c.name;
        EXPECT_EQ(vm->rawState(), RunState::running) << c.name;
    }
}

// ---- Bonjour, the status poll and the loops ----

class DetailVMPeerTest : public DetailVMTest {
protected:
    void SetUp() override {
        // The peer tests need certificates made with openssl, so without it they are skipped.
        if (!TestCertificates::available())
            GTEST_SKIP() << "openssl is missing";
        DetailVMTest::SetUp();
        // The recorder serves HTTPS with a self-signed certificate for an IP address and answers
        // status requests with the first document.
        recorder = std::make_unique<FakeRecorder>(TestCertificates::shared().selfSignedIp);
        recorder->on("GET", "/v1/status", FakeRecorder::json(200, kStatusJson));
    }
    std::size_t statusRequests() const { return recorder->requests("GET", "/v1/status").size(); }
    void giveEnvironmentAClient(ManagerEnvironment& env) {
        // Hands the environment a client on the recorder's port directly, without any discovery.
        env.setDaemonNVRService(nvr::OldHttpService::make(ManagerEnvironment::daemonServiceSettings(recorder->port())));
    }

    std::unique_ptr<FakeRecorder> recorder;
};

TEST_F(DetailVMPeerTest, TheScreensLoopsFollowBonjourAndPollTheDaemon) {
    install(true);
    launchdSays(RunState::running);
    auto env = makeEnvironment();
    auto vm = makeVM();
    const std::string startup = "startup: installed=true bundlePresent=false host=127.0.0.1";
    testing_support::LogLinesSince sinceStart;
    // `runWhileShown` refreshes once and then runs its loops; two sleepers on the clock mean the
    // loops are waiting.
    auto task = platform::spawn(context.get_executor(), vm->runWhileShown(env.get()));
    ASSERT_TRUE(waitForSleepers(2));
    EXPECT_EQ(vm->managerEnv(), env.get());
    EXPECT_EQ(vm->rawState(), RunState::running) << "one refresh before the loops";
    EXPECT_EQ(loggedCount(sinceStart, startup), 1u);

    // No live port yet: a poll cycle sends nothing.
    vm->setServerStatus(nvr::DaemonStatus{});
    advance(StorageServerDetailVM::pollInterval);
    ASSERT_TRUE(waitForSleepers(2));
    EXPECT_EQ(vm->serverStatus(), std::nullopt);
    EXPECT_EQ(statusRequests(), 0u);

    // Bonjour reports the daemon on the recorder's port.
    ASSERT_TRUE(runUntil([&] { return bonjour.bridgeCount() == 1 && bonjour.isRunning(0); }));
    const auto port = recorder->port();
    const std::string reported = "Bonjour: Storage Server (Desk) @ port " + std::to_string(port);
    testing_support::LogLinesSince sinceFound;
    bonjour.found("Storage Server (Desk)");
    bonjour.resolved("Storage Server (Desk)", {testing_support::ipv4Record("127.0.0.1", port)});
    // The Bonjour report sets the live port, the name and the seen flag, and also passes the port
    // on to the environment's local entry.
    ASSERT_TRUE(runUntil([&] { return vm->endpoint().livePort() == port; }));
    EXPECT_EQ(vm->bonjourName(), "Storage Server (Desk)");
    EXPECT_TRUE(vm->everSeenBonjour());
    EXPECT_EQ(env->descriptors()[0].port, port);
    EXPECT_EQ(loggedCount(sinceFound, reported), 1u);
    EXPECT_EQ(vm->statusDisplay().headline, "Storage Server is running");

    // The environment has no client: a short-lived one, unpinned for an entry without a bundle.
    advance(StorageServerDetailVM::pollInterval);
    ASSERT_TRUE(runUntil([&] { return vm->serverStatus().has_value(); }));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].address, "127.0.0.1");
    EXPECT_EQ(made[0].port, port);
    EXPECT_EQ(made[0].name, "");
    EXPECT_TRUE(made[0].useHTTPS);
    EXPECT_TRUE(made[0].isDaemonProcess);
    EXPECT_EQ(made[0].pinnedCertificate, std::nullopt);
    ASSERT_EQ(vm->disks().size(), 1u);
    EXPECT_EQ(vm->disks()[0].id, "d1");

    // Once the environment has a client, the poll uses it.
    giveEnvironmentAClient(*env);
    ASSERT_TRUE(waitForSleepers(2));
    recorder->on("GET", "/v1/status", FakeRecorder::json(200, kOtherStatusJson));
    advance(StorageServerDetailVM::pollInterval);
    ASSERT_TRUE(runUntil([&] { return !vm->disks().empty() && !vm->disks()[0].isEnabled; }));
    EXPECT_EQ(made.size(), 1u);

    // Bonjour loses the daemon: name, live port and status go; having seen it stays.
    testing_support::LogLinesSince sinceLost;
    bonjour.removed("Storage Server (Desk)");
    // The loss clears the name, live port and status, while the seen flag stays set.
    ASSERT_TRUE(runUntil([&] { return !vm->bonjourName(); }));
    EXPECT_EQ(vm->endpoint().livePort(), std::nullopt);
    EXPECT_EQ(vm->serverStatus(), std::nullopt);
    EXPECT_TRUE(vm->everSeenBonjour());
    EXPECT_EQ(loggedCount(sinceLost, "Bonjour: not detected"), 1u);
    ASSERT_TRUE(waitForSleepers(2));
    // With no live port, a full cycle sends no request.
    const auto requests = statusRequests();
    advance(StorageServerDetailVM::pollInterval);
    ASSERT_TRUE(waitForSleepers(2));
    EXPECT_EQ(statusRequests(), requests);

    // Cancelling ends every loop at its wait, without one more cycle, and stops the scanner.
    const auto asked = printCalls();
    // One advance wakes the cancelled loops; they end without another launchd read or status
    // request, and the scanner stops.
    task.cancel();
    advance(StorageServerDetailVM::pollInterval);
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    EXPECT_EQ(printCalls(), asked);
    EXPECT_EQ(statusRequests(), requests);
    ASSERT_TRUE(runUntil([&] { return !bonjour.isRunning(0); }));
    EXPECT_EQ(loggedCount(sinceStart, startup), 1u) << "once per view model";
}

TEST_F(DetailVMPeerTest, ALossRightAfterAReportIsNotUndoneByTheReportsUpdate) {
    auto vm = makeVM();
    // Only the Bonjour loop runs here, with no environment.
    auto task = platform::spawn(context.get_executor(), vm->listenBonjour(nullptr));
    ASSERT_TRUE(runUntil([&] { return bonjour.bridgeCount() == 1 && bonjour.isRunning(0); }));
    // Both reports reach the stream before the view model handles either.
    bonjour.found("Storage Server (Desk)");
    bonjour.resolved("Storage Server (Desk)", {testing_support::ipv4Record("127.0.0.1", 12544)});
    bonjour.removed("Storage Server (Desk)");
    // Waits until both reports are handled, then runs any remaining ready work so that a late
    // update from the first report would show.
    ASSERT_TRUE(runUntil([&] { return vm->everSeenBonjour() && !vm->bonjourName(); }));
    context.restart();
    context.poll();
    // The later loss wins: the port from the resolution is not applied after it.
    EXPECT_EQ(vm->endpoint().livePort(), std::nullopt);
    stop(task);
}

TEST_F(DetailVMPeerTest, TheShortLivedClientIsPinnedToTheBundlesCertificate) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::uint8_t>> pin;
        bool succeeds;
    };
    const auto& certs = TestCertificates::shared();
    // The recorder's own certificate makes the handshake succeed; the localhost certificate does
    // not match, so it fails.
    const Case cases[] = {
        {"the daemon's own certificate", certs.selfSignedIp.der, true},
        {"another certificate", certs.selfSignedLocalhost.der, false},
    };
    for (const auto& c : cases) {
        made.clear();
        // The bundle points at the recorder's port and carries this case's pin, which the
        // short-lived client must receive.
        auto vm = makeVM(localEntryWith(bundle(recorder->port(), c.pin)));
        auto task = platform::spawn(context.get_executor(), vm->pollDaemonStatus());
        setLivePort(*vm, recorder->port());
        testing_support::LogLinesSince since;
        pollOnce();
        ASSERT_EQ(made.size(), 1u) << c.name;
        EXPECT_EQ(made[0].pinnedCertificate, c.pin) << c.name;
        EXPECT_EQ(vm->serverStatus().has_value(), c.succeeds) << c.name;
        if (!c.succeeds) {
            // A failed poll logs a warning with this prefix, followed by the error.
            const std::string prefix = "/v1/status @ 127.0.0.1:" + std::to_string(recorder->port()) + " failed: ";
            bool found = false;
            for (const auto& line : since.added())
                found = found || line.find(prefix) != std::string::npos;
            EXPECT_TRUE(found) << c.name;
        }
        stop(task);
    }
}

TEST_F(DetailVMPeerTest, AFailedPollLeavesTheStatusAndWarns) {
    auto env = makeEnvironment();
    giveEnvironmentAClient(*env);
    auto vm = makeVM();
    // With the environment's client in place, polls make no short-lived client, which is why
    // `made` stays empty.
    vm->setManagerEnv(env.get());
    auto task = platform::spawn(context.get_executor(), vm->pollDaemonStatus());
    setLivePort(*vm, recorder->port());
    pollOnce();
    ASSERT_TRUE(vm->serverStatus());
    const auto shown = vm->serverStatus();

    // From here on, every status request gets a 500 reply with an empty body.
    recorder->on("GET", "/v1/status", FakeRecorder::json(500, ""));
    const std::string warning = "/v1/status @ 127.0.0.1:" + std::to_string(recorder->port()) +
                                " failed: " + NVRError::serverError(500).debugDescription();
    testing_support::LogLinesSince since;
    pollOnce();
    pollOnce();
    // Failed cycles keep the last good status on screen and warn once per cycle.
    EXPECT_EQ(vm->serverStatus(), shown);
    EXPECT_EQ(loggedCount(since, warning), 2u) << "one warning per cycle";
    EXPECT_TRUE(made.empty());
    stop(task);
}

TEST_F(DetailVMPeerTest, APollAnsweredAfterBonjourLostTheDaemonIsDropped) {
    std::promise<void> release;
    auto released = release.get_future().share();
    // The handler blocks the recorder's thread for up to 60 s until released, which holds the
    // reply in flight.
    recorder->on("GET", "/v1/status", [released](const testing_support::RecorderRequest&) {
        released.wait_for(60s);
        return FakeRecorder::json(200, kStatusJson);
    });
    auto vm = makeVM();
    auto task = platform::spawn(context.get_executor(), vm->pollDaemonStatus());
    setLivePort(*vm, recorder->port());
    ASSERT_TRUE(waitForSleepers(1));
    advance(StorageServerDetailVM::pollInterval);
    // The request has arrived, and the live port is cleared before its answer is let through.
    ASSERT_TRUE(recorder->waitForRequests(1));
    vm->endpoint().clearLivePortAfterProbeFailure();
    release.set_value();
    ASSERT_TRUE(waitForSleepers(1));
    // The answer arrives after the loss and is dropped, so no status is shown.
    EXPECT_EQ(vm->serverStatus(), std::nullopt);
    stop(task);
}

TEST_F(DetailVMPeerTest, APortBeyondThe32BitRangeSkipsTheCycle) {
    auto vm = makeVM();
    auto task = platform::spawn(context.get_executor(), vm->pollDaemonStatus());
    // 1 << 32 is 4294967296, which does not fit in 32 bits, so the cycle logs an invalid-URL
    // warning and makes no client.
    const std::int64_t port = std::int64_t(1) << 32;
    setLivePort(*vm, port);
    const std::string warning = "/v1/status @ 127.0.0.1:4294967296 failed: " +
                                NVRError::invalidURL("https://127.0.0.1:4294967296/vtnvr").debugDescription();
    testing_support::LogLinesSince since;
    pollOnce();
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(loggedCount(since, warning), 1u);
    stop(task);
}

// ---- The disk switch ----

TEST_F(DetailVMPeerTest, TheDiskSwitchReportsEachOutcomeItsOwnWay) {
    // How the outcome was reported: no throw, the not-registered client error, a Full Disk Access
    // refusal, or the server error passed on as it came.
    enum class Thrown { nothing, notRegistered, fullDiskAccess, same };
    struct Case {
        const char* name;
        bool client;
        ScriptedReply put;
        ScriptedReply status;
        Thrown thrown;
        std::optional<std::string> actionError;
        bool guidance;
        bool statusReplaced;
    };
    const Case cases[] = {
        {"no daemon client", false, FakeRecorder::operationStatus("true"), FakeRecorder::json(200, kStatusJson),
         Thrown::notRegistered, "Manager has not registered with the daemon yet.", false, false},
        {"refused", true, FakeRecorder::operationStatus("false", "no Full Disk Access"),
         FakeRecorder::json(200, kStatusJson), Thrown::fullDiskAccess, "earlier", true, false},
        {"server error", true, FakeRecorder::json(503, ""), FakeRecorder::json(200, kStatusJson), Thrown::same,
         NVRError::serverError(503).userMessage(), false, false},
        {"switched", true, FakeRecorder::operationStatus("true"), FakeRecorder::json(200, kStatusJson), Thrown::nothing,
         "earlier", false, true},
        {"switched, status unreadable", true, FakeRecorder::operationStatus("true"), FakeRecorder::json(500, ""),
         Thrown::nothing, "earlier", false, false},
    };
    for (const auto& c : cases) {
        // Routes are replaced per case; the PUT count is taken first because requests accumulate
        // across cases.
        recorder->on("PUT", "/vtnvr/storage/d1", c.put);
        recorder->on("GET", "/v1/status", c.status);
        const auto puts = recorder->requests("PUT", "/vtnvr/storage/d1").size();
        auto env = makeEnvironment();
        if (c.client)
            giveEnvironmentAClient(*env);
        auto vm = makeVM();
        vm->setManagerEnv(env.get());
        vm->setActionError("earlier");

        Thrown thrown = Thrown::nothing;
        try {
            run(vm->toggleDiskRecording("d1", false));
        } catch (const nvr::DaemonClientError& error) {
            EXPECT_EQ(error.kind(), nvr::DaemonClientError::Kind::server) << c.name;
            EXPECT_EQ(error.status(), 0) << c.name;
            // The missing client surfaces as a server-kind client error with status 0, and its
            // user message tells it apart from other client errors.
            thrown = error.userMessage() == "Manager has not registered with the daemon yet." ? Thrown::notRegistered
                                                                                              : Thrown::same;
        } catch (const NVRError& error) {
            // A refusal counts as Full Disk Access only with both the not-allowed kind and that
            // exact message.
            const bool fda = error.kind() == NVRError::Kind::operationNotAllowed &&
                             error.userMessage() == "Full Disk Access required";
            thrown = fda ? Thrown::fullDiskAccess
                         : (error.kind() == NVRError::Kind::serverError ? Thrown::same : Thrown::nothing);
        }
        EXPECT_EQ(thrown, c.thrown) << c.name;
        EXPECT_EQ(vm->actionError(), c.actionError) << c.name;
        EXPECT_EQ(vm->showFDAGuidance(), c.guidance) << c.name;
        EXPECT_EQ(vm->serverStatus().has_value(), c.statusReplaced) << c.name;
        const auto sent = recorder->requests("PUT", "/vtnvr/storage/d1");
        // A PUT is sent only when the environment has a client, and its body turns `false` into
        // the string "0".
        EXPECT_EQ(sent.size(), puts + (c.client ? 1 : 0)) << c.name;
        if (c.client)
            EXPECT_EQ(sent.back().body, R"({"IsRecording":"0"})") << c.name;
    }
}

// ---- Lifetime ----

TEST_F(DetailVMPeerTest, AViewModelDroppedBeforeItsTaskEndsIsNotTouchedAgain) {
    install(true);
    launchdSays(RunState::running);
    auto env = makeEnvironment();
    auto vm = makeVM();
    auto task = platform::spawn(context.get_executor(), vm->runWhileShown(env.get()));
    ASSERT_TRUE(waitForSleepers(2));
    ASSERT_TRUE(runUntil([&] { return bonjour.bridgeCount() == 1 && bonjour.isRunning(0); }));
    bonjour.found("Storage Server (Desk)");
    bonjour.resolved("Storage Server (Desk)", {testing_support::ipv4Record("127.0.0.1", recorder->port())});
    // The view model is dropped while the Bonjour report is still on its way to the loop.
    vm.reset(); // the report is still on its way to the loop
    advance(StorageServerDetailVM::pollInterval);
    task.cancel();
    ASSERT_TRUE(runUntil([&] { return task.isDone(); }));
    // After the drop and cancellation, the pending report and the advance send no status request.
    EXPECT_EQ(statusRequests(), 0u);
}

} // namespace
