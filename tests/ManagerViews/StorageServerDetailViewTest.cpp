// The detail screen and its control section against the fake launchctl and pkexec: what is shown for each
// entry and daemon state, the sheets and the alert that follow the view model, the view's task, start and
// stop through the password dialog, and the uninstall confirmation.

#include "support/ScriptedBonjourBridge.hpp"

#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"

#include "NvrNet/Service/TestClock.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"
#include "Vantorix_Manager/Views/DiskListView.hpp"
#include "Vantorix_Manager/Views/PellucamSectionView.hpp"
#include "Vantorix_Manager/Views/StorageServerControl.hpp"
#include "Vantorix_Manager/Views/StorageServerSectionView.hpp"
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"
#include "support/FakeCommands.hpp"
#include "support/Fixtures.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using manager::StorageServerDetailView;
using manager::StorageServerDetailVM;
using nvr::DaemonControl;
using RunState = DaemonControl::RunState;
using testing_support::FakeCommands;
namespace control = manager::storage_server_control;

// Builds a status whose disk list is the only field set; nullopt gives a status that carries no
// disk list at all.
nvr::DaemonStatus statusWith(std::optional<std::vector<nvr::DiskInfo>> disks) {
    nvr::DaemonStatus status;
    status.disks = std::move(disks);
    return status;
}

// The fixture wires a detail view to fake launchctl and pkexec commands. make builds the view, and
// drop tears it down and waits until its view model is released.
class DetailViewTest : public testing::Test {
protected:
    void SetUp() override {
        // The Qt main-thread executor must be installed before make, because the dependencies and
        // the scanner take platform::MainThread::executor().
        platform::desktop::installQtMainThreadExecutor();
        config.launchctlPath = fakes.writeLaunchctl().string();
        // The plist path points into a temporary folder, so nothing exists there until install
        // writes it.
        config.mainPlistPath = (plistFolder.path() / "com.vantorix.fennrec.5.plist").string();
        config.administratorShell = {[] { return false; }, fakes.binFolder().string()};
        // Every test starts with a pkexec that runs its command; a case can switch the mode later
        // through setPkexecMode.
        fakes.writePkexec(FakeCommands::PkexecMode::runs);
    }
    void TearDown() override {
        // drop runs before MainThread::reset, so the main executor still exists while the wait
        // pumps events until the view model goes.
        drop();
        platform::MainThread::reset();
    }

    void install() { std::ofstream(config.mainPlistPath) << "<plist/>"; }
    // Scripts the reply to launchctl print. For notLoaded it is a failure with status 113 and
    // "Could not find service"; otherwise it is output whose state line reads running or, for
    // loaded, waiting.
    void launchdSays(RunState state) {
        if (state == RunState::notLoaded)
            fakes.script("print", {.stderr_ = "Could not find service", .status = 113});
        else
            fakes.script("print",
                         {.stdout_ = state == RunState::running ? "\tstate = running\n" : "\tstate = waiting\n"});
    }

    // Assigning to view destroys any previous view, but without the wait that drop performs.
    StorageServerDetailView& make(bool isLocalhost) {
        StorageServerDetailVM::Dependencies d;
        d.daemonControl = config;
        // A real clock: cancelling the view's task ends its sleeps at once.
        d.clock = std::make_shared<nvr::SystemTestClock>();
        d.now = [] { return platform::Date(800'000'000.0); };
        d.makeStatusService = [](nvr::OldHttpService::Settings s) { return nvr::OldHttpService::make(std::move(s)); };
        d.credentialStore = &store;
        d.mainExecutor = platform::MainThread::executor();
        // The local flag picks both the ID and the name, so a local entry is "This Mac" and any
        // other entry is "Studio".
        auto entry = view_testing::entry(isLocalhost ? view_testing::localID : view_testing::studioID,
                                         isLocalhost ? "This Mac" : "Studio", isLocalhost);
        // The machine identity names this machine "Desk", which is the same name the detail cases
        // pass as the advertised one.
        auto vm = std::make_unique<StorageServerDetailVM>(
            entry,
            manager::DaemonStatusProbe(
                [this] {
                    return std::make_shared<nvr::ClassicBonjourScanner>(platform::MainThread::executor(),
                                                                        "_vtnvr._tcp.", bonjour.factory());
                },
                manager::MachineIdentity{[] { return std::string("Desk"); }, [](std::string_view) { return false; }}),
            std::move(d));
        view = std::make_unique<StorageServerDetailView>(
            std::move(vm), *environment.environment, nullptr,
            [this](manager::HelpTopic topic, std::optional<QString> anchor) { help.emplace_back(topic, anchor); },
            opener);
        return *view;
    }
    StorageServerDetailVM& vm() { return view->vm(); }
    // Removes the view and waits until its loops have ended and let the view model go.
    void drop() {
        if (!view)
            return;
        // The weak pointer must be taken before reset, because the view and its accessor are gone
        // afterwards.
        auto weak = view->weakVM();
        view.reset();
        // The weak pointer expiring shows that the view's loops have let the view model go; the 20
        // s timeout bounds a hang.
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 20000);
    }
    manager::StorageServerSectionView& section() { return *view->controlSection(); }

    FakeCommands fakes;
    testing_support::TemporaryDirectory plistFolder;
    DaemonControl::Configuration config;
    manager::ManagerCredentialStore store{"com.vantorix.manager.detail-view-test"};
    view_testing::EnvironmentFixture environment{{}};
    view_testing::RecordingOpener opener;
    testing_support::ScriptedBonjour bonjour;
    std::vector<std::pair<manager::HelpTopic, std::optional<QString>>> help;
    std::unique_ptr<StorageServerDetailView> view;
};

// Each case sets the view model's state directly. The disk area shows only when the local daemon
// is running and advertised. The summary shows whenever the status carries a disk list, even for
// another machine.
TEST_F(DetailViewTest, SectionsDisksAndSummaryFollowTheEntryAndTheDaemon) {
    struct Case {
        const char* name;
        bool local;
        RunState state;
        std::optional<std::string> bonjourName;
        std::optional<nvr::DaemonStatus> status;
        bool disksShown, summaryShown;
        std::size_t rows;
    };
    const Case cases[] = {
        {"running and advertised", true, RunState::running, "Desk", statusWith(view_testing::twoDisks()), true, true,
         2},
        {"advertised but launchd says loaded", true, RunState::loaded, "Desk", statusWith(view_testing::twoDisks()),
         false, true, 2},
        {"running, not yet advertised", true, RunState::running, std::nullopt, statusWith(view_testing::twoDisks()),
         false, true, 2},
        {"running without a disk list", true, RunState::running, "Desk", statusWith(std::nullopt), true, false, 0},
        {"running without a status", true, RunState::running, "Desk", std::nullopt, true, false, 0},
        {"another Mac", false, RunState::notLoaded, std::nullopt, statusWith(view_testing::twoDisks()), false, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // make replaces the view on each pass, so every case starts from a fresh view model.
        auto& v = make(c.local);
        vm().setRawState(c.state);
        vm().setBonjourName(c.bonjourName);
        vm().setServerStatus(c.status);
        // The Pellucam and control sections exist only for the local entry. The status box, the
        // single Disks tab and the headline and detail labels appear for every entry.
        EXPECT_EQ(v.pellucamSection() != nullptr, c.local);
        EXPECT_EQ(v.controlSection() != nullptr, c.local);
        EXPECT_TRUE(v.statusBox()->isVisibleTo(&v));
        EXPECT_EQ(v.statusBox()->title(), "Status");
        EXPECT_EQ(v.disksArea()->isVisibleTo(&v), c.disksShown);
        EXPECT_EQ(v.tabPicker()->count(), 1);
        EXPECT_EQ(v.tabPicker()->tabText(0), "Disks");
        EXPECT_EQ(v.diskList()->disks().size(), c.rows);
        EXPECT_EQ(v.statusBox()->summaryLabel()->isVisibleTo(&v), c.summaryShown);
        if (c.summaryShown) {
            // c.status is dereferenced only here, where every case that shows a summary has a
            // status.
            EXPECT_EQ(v.statusBox()->summaryLabel()->text().toStdString(), *c.status->formattedSummary());
            // Tabular digits: a summary that changes every few seconds keeps its figures in place.
            const QFontMetricsF digits(v.statusBox()->summaryLabel()->font());
            // Comparing each digit's advance with that of '0' checks for tabular figures. If '1'
            // were narrower than '0', the summary would shift as its numbers change.
            for (char digit = '1'; digit <= '9'; ++digit)
                EXPECT_EQ(digits.horizontalAdvance(QLatin1Char(digit)), digits.horizontalAdvance(QLatin1Char('0')));
        }
        EXPECT_EQ(v.statusBox()->headlineLabel()->text().toStdString(), vm().statusDisplay().headline);
        EXPECT_EQ(v.statusBox()->detailLabel()->text().toStdString(), vm().statusDisplay().detail);
    }
    // view is now the last case's view, for another machine, so the disks help button exists on a
    // remote entry too.
    view->disksHelpButton()->click();
    ASSERT_EQ(help.size(), 1u);
    EXPECT_EQ(help[0].first, manager::HelpTopic::disks);
    EXPECT_EQ(help[0].second, std::nullopt);
    EXPECT_EQ(view->disksHelpButton()->toolTip(), "Disks Help");
}

// The alert mirrors actionError. It is created when an error is set, its text is replaced by a
// newer error, and it is removed after dismissal or clearing. Dismissal writes nullopt back to the
// view model.
TEST_F(DetailViewTest, TheErrorAlertIsUpExactlyWhileThereIsAnError) {
    auto& v = make(true);
    v.show();
    EXPECT_EQ(v.errorAlert(), nullptr);
    vm().setActionError("Daemon may already be loaded.");
    ASSERT_NE(v.errorAlert(), nullptr);
    EXPECT_EQ(v.errorAlert()->windowTitle(), "Error");
    EXPECT_EQ(v.errorAlert()->text(), "Daemon may already be loaded.");
    vm().setActionError("A newer failure");
    EXPECT_EQ(v.errorAlert()->text(), "A newer failure");
    // An error may quote a server; its words are shown as they are, never as markup.
    const QString quoted = "A database error occurred: <h1>disk</h1> <a href=\"https://example.com/\">full</a>";
    vm().setActionError(quoted.toStdString());
    EXPECT_EQ(v.errorAlert()->text(), quoted);
    // PlainText makes the alert show the tags literally instead of rendering them.
    EXPECT_EQ(v.errorAlert()->textFormat(), Qt::PlainText);
    v.errorAlert()->button(QMessageBox::Ok)->click();
    EXPECT_EQ(vm().actionError(), std::nullopt);
    // QTRY_VERIFY gives the alert time to go away through the event loop rather than requiring it
    // to vanish at once.
    QTRY_VERIFY(v.errorAlert() == nullptr);

    // Escape dismisses as well; a cleared error takes the alert down.
    vm().setActionError("again");
    ASSERT_NE(v.errorAlert(), nullptr);
    QTest::keyClick(v.errorAlert(), Qt::Key_Escape);
    EXPECT_EQ(vm().actionError(), std::nullopt);
    QTRY_VERIFY(v.errorAlert() == nullptr);
    vm().setActionError("third");
    ASSERT_NE(v.errorAlert(), nullptr);
    // Clearing the error from the view model's side closes the alert without any button being
    // pressed.
    vm().setActionError(std::nullopt);
    QTRY_VERIFY(v.errorAlert() == nullptr);
}

// The sheet flag is bound both ways. The button and setShowFDAGuidance raise it; a rejected sheet
// or a cleared flag lowers it and removes the sheet.
TEST_F(DetailViewTest, TheFullDiskAccessSheetFollowsTheFlagBothWays) {
    auto& v = make(true);
    v.show();
    section().fullDiskAccessButton()->click();
    EXPECT_TRUE(vm().showFDAGuidance());
    ASSERT_NE(v.fdaSheet(), nullptr);
    EXPECT_TRUE(v.fdaSheet()->isVisible());
    v.fdaSheet()->reject();
    EXPECT_FALSE(vm().showFDAGuidance());
    QTRY_VERIFY(v.fdaSheet() == nullptr);

    vm().setShowFDAGuidance(true);
    ASSERT_NE(v.fdaSheet(), nullptr);
    vm().setShowFDAGuidance(false);
    QTRY_VERIFY(v.fdaSheet() == nullptr);
}

// The invite flag lives on the view, not on the view model. Setting it by hand still creates the
// sheet, and rejecting the sheet lowers the flag.
TEST_F(DetailViewTest, TheInviteSheetIsWiredButNeverUp) {
    auto& v = make(true);
    v.show();
    EXPECT_EQ(v.inviteSheet(), nullptr);
    v.setShowInvite(true);
    ASSERT_NE(v.inviteSheet(), nullptr);
    v.inviteSheet()->reject();
    EXPECT_FALSE(v.showInvite());
    QTRY_VERIFY(v.inviteSheet() == nullptr);
}

// Before show, the view model has no environment. show hands the environment over and starts the
// loops, whose launchctl print reports the scripted running state; the long timeout covers however
// long that first read takes.
TEST_F(DetailViewTest, ShowingHandsOverTheEnvironmentReadsLaunchdAndHidingEndsTheLoops) {
    install();
    launchdSays(RunState::running);
    auto& v = make(true);
    EXPECT_EQ(vm().managerEnv(), nullptr);
    v.show();
    EXPECT_EQ(vm().managerEnv(), environment.environment.get());
    QTRY_VERIFY_WITH_TIMEOUT(vm().rawState() == RunState::running, 60000);
    // The label queried in the system domain matches the plist's file name without its .plist
    // extension.
    EXPECT_EQ(fakes.calls("launchctl").back(), (std::vector<std::string>{"print", "system/com.vantorix.fennrec.5"}));
    EXPECT_TRUE(section().uninstallButton()->isEnabled());
    EXPECT_FALSE(section().startButton()->isEnabled());
    EXPECT_TRUE(section().stopButton()->isEnabled());
    EXPECT_TRUE(v.isDriving());
    v.hide();
    // isDriving drops on hide, so a hidden view stops its loops.
    EXPECT_FALSE(v.isDriving());
}

// Each case runs Start from a loaded daemon. A normal run shows nothing. A dismissed password
// dialog shows only the alert with "Canceled", since the error line hides that text. A failing
// bootstrap shows the loaded-daemon hint in both places.
TEST_F(DetailViewTest, StartAndStopShowTheirOutcomeInTheLineAndTheAlert) {
    struct Case {
        const char* name;
        FakeCommands::PkexecMode mode;
        bool bootstrapFails;
        std::optional<QString> line, alert;
    };
    const QString loaded = "Daemon may already be loaded. Try Stop, then Start again.";
    const Case cases[] = {
        {"success", FakeCommands::PkexecMode::runs, false, std::nullopt, std::nullopt},
        {"dismissed password dialog", FakeCommands::PkexecMode::dismissed, false, std::nullopt, "Canceled"},
        {"failing bootstrap", FakeCommands::PkexecMode::runs, true, loaded, loaded},
    };
    install();
    launchdSays(RunState::loaded);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.setPkexecMode(c.mode);
        // The failing bootstrap exits with status 5 and an I/O error text. The view is expected to
        // show the loaded-daemon hint rather than that raw output.
        fakes.script("bootstrap", c.bootstrapFails
                                      ? FakeCommands::Behaviour{"", "Bootstrap failed: 5: Input/output error\n", 5}
                                      : FakeCommands::Behaviour{});
        auto& v = make(true);
        vm().setRawState(RunState::loaded);
        // Counting the pkexec calls before the click separates this case's run from those of
        // earlier cases, which share the same fakes.
        const auto pkexecRuns = fakes.calls("pkexec").size();
        ASSERT_TRUE(section().startButton()->isEnabled());
        section().startButton()->click();
        // Right after the click, start and uninstall are both disabled, matching the
        // action-under-way rows of the control table.
        EXPECT_FALSE(section().startButton()->isEnabled()) << "held while the action runs";
        EXPECT_FALSE(section().uninstallButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!section().isActionPending(), 20000);
        EXPECT_FALSE(vm().isPerformingDaemonAction());
        const auto runs = fakes.calls("pkexec");
        ASSERT_EQ(runs.size(), pkexecRuns + 1);
        // The last argument pkexec received must be DaemonControl's whole shell command for start.
        EXPECT_EQ(runs.back().back(), DaemonControl::shellCommand(DaemonControl::Action::start, config));
        EXPECT_EQ(section().errorLabel()->isVisibleTo(&v), c.line.has_value());
        if (c.line)
            EXPECT_EQ(section().errorLabel()->text(), *c.line);
        EXPECT_EQ(v.errorAlert() != nullptr, c.alert.has_value());
        // The errorAlert() guard means a missing alert fails only the check above, not through a
        // null dereference.
        if (c.alert && v.errorAlert())
            EXPECT_EQ(v.errorAlert()->text(), *c.alert);
        // drop waits for the view model to go before the next case builds a new view on the same
        // fakes.
        drop();
    }
}

// Each case builds its own resource folder, with or without the package, and then answers the
// confirmation box. Only Uninstall with a package present hands a file to the opener and marks the
// view model.
TEST_F(DetailViewTest, UninstallIsMarkedOnlyOnceTheUninstallerWasHandedOver) {
    struct Case {
        const char* name;
        bool confirm;
        bool packageThere;
        bool marked;
    };
    const Case cases[] = {
        {"cancelled", false, true, false},
        {"confirmed", true, true, true},
        {"confirmed without an uninstaller", true, false, false},
    };
    install();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TemporaryDirectory resources;
        if (c.packageThere)
            std::ofstream(resources.path() / std::string(control::uninstallerResource)) << "pkg";
        manager::setAppResourceFolder(resources.path());
        opener.files.clear();
        auto& v = make(true);
        v.show();
        section().uninstallButton()->click();
        ASSERT_TRUE(vm().confirmSSUninstallVisible());
        auto* box = section().confirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text().toStdString(), control::confirmationTitle);
        EXPECT_EQ(box->informativeText().toStdString(), control::confirmationMessage);
        // Buttons are found by their text. If no button matches, nothing is clicked and the
        // visibility check below fails.
        for (auto* button : box->buttons())
            if (button->text() == (c.confirm ? "Uninstall" : "Cancel"))
                button->click();
        EXPECT_FALSE(vm().confirmSSUninstallVisible());
        EXPECT_EQ(vm().isUninstallingSS(), c.marked);
        EXPECT_EQ(opener.files.size(), c.confirm && c.packageThere ? 1u : 0u);
        // Once the uninstall is marked, the uninstall button stays disabled, as in the
        // uninstalling rows of the control table.
        EXPECT_EQ(section().uninstallButton()->isEnabled(), !c.marked);
        drop();
    }
    // This clears the process-wide resource folder before the temporary directories are gone, so
    // later tests don't look into them.
    manager::setAppResourceFolder(std::nullopt);
}

} // namespace
