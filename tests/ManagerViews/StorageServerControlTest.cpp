// The control section's rules: the enabled buttons for each state, the error line, the confirmation text,
// and an uninstall that is marked only once the uninstaller was really handed over.

#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/Views/StorageServerControl.hpp"
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace control = manager::storage_server_control;
using control::Button;
using RunState = nvr::DaemonControl::RunState;

// Each case is a full control state with the enabled flags expected for uninstall, start and stop.
// The cases cover a running, loaded and not-loaded daemon, a missing install, an uninstall under
// way and an action in progress.
TEST(StorageServerControlTest, ButtonsFollowTheInstallRunAndUninstallState) {
    struct Case {
        bool installed;
        bool uninstalling;
        RunState state;
        bool running; // an action is under way
        bool uninstall, start, stop;
    };
    // Each row reads {installed, uninstalling, state, running, uninstall, start, stop}. For
    // example, the first row is installed and running with no action pending, so it allows
    // uninstall and stop but not start. The last two rows show that a pending action disables all
    // three buttons whatever the run state.
    const Case cases[] = {
        {true, false, RunState::running, false, true, false, true},
        {true, false, RunState::loaded, false, true, true, false},
        {true, false, RunState::notLoaded, false, true, true, false},
        {false, false, RunState::notLoaded, false, false, true, false},
        {true, true, RunState::running, false, false, false, false},
        {true, true, RunState::notLoaded, false, false, false, false},
        {true, false, RunState::running, true, false, false, false},
        {true, false, RunState::loaded, true, false, false, false},
    };
    for (const auto& c : cases) {
        // The trace prints every input of the row, so a failed expectation names the case that
        // broke it.
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << " uninstalling " << c.uninstalling
                                        << " state " << nvr::toString(c.state) << " running " << c.running);
        const control::ControlState state{c.installed, c.uninstalling, c.state, c.running};
        EXPECT_EQ(control::isEnabled(Button::uninstall, state), c.uninstall);
        EXPECT_EQ(control::isEnabled(Button::start, state), c.start);
        EXPECT_EQ(control::isEnabled(Button::stop, state), c.stop);
        // Full Disk Access stays enabled in every listed case, including while uninstalling and
        // while an action runs.
        EXPECT_TRUE(control::isEnabled(Button::fullDiskAccess, state));
    }
}

// Only the exact string "Canceled" is dropped. A trailing period or a lowercase first letter keeps
// the text, and an absent error stays absent.
TEST(StorageServerControlTest, ErrorLineHidesExactlyCanceled) {
    EXPECT_EQ(control::errorLine(std::nullopt), std::nullopt);
    EXPECT_EQ(control::errorLine("Canceled"), std::nullopt);
    EXPECT_EQ(control::errorLine("Canceled."), "Canceled.");
    EXPECT_EQ(control::errorLine("canceled"), "canceled");
    EXPECT_EQ(control::errorLine("Failed to start the Storage Server."), "Failed to start the Storage Server.");
}

// The message is split at each newline by hand, so empty lines count too. A message with N
// newlines gives N + 1 lines, so eight lines means exactly seven newlines; a trailing newline
// would add an empty ninth line.
TEST(StorageServerControlTest, ConfirmationHasItsEightLines) {
    std::vector<std::string> lines;
    std::string_view text = control::confirmationMessage;
    while (true) {
        auto end = text.find('\n');
        // substr(0, npos) takes the rest of the text, so the last piece is pushed before the loop
        // stops.
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "This will open the Storage Server Uninstaller. It will:");
    // The escaped byte sequences are compared byte for byte, so the constant must hold exactly
    // these bytes.
    EXPECT_EQ(lines[1], "\xE2\x80\xA2 Remove the Storage Server daemon and its launchd job");
    EXPECT_EQ(lines[2], "\xE2\x80\xA2 Remove this Mac's daemon connection bundle from iCloud Keychain (your other Macs "
                        "and iPhones will stop showing this Storage Server within a few minutes \xE2\x80\x94 this is "
                        "intended)");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4], "It will NOT touch:");
    EXPECT_EQ(lines[5], "\xE2\x80\xA2 Recordings on connected disks");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "You will be prompted for an administrator password.");
    EXPECT_EQ(control::fullDiskAccessTitle, "Full Disk Access\xE2\x80\xA6");
}

// Three steps share one opener and one counter: no package in the resource folder, a package the
// opener accepts, and a package the opener refuses. The mark callback runs only in the middle
// step.
TEST(StorageServerControlTest, UninstallIsMarkedOnlyWhenTheUninstallerWasHandedOver) {
    QTemporaryDir dir;
    const std::filesystem::path folder(dir.path().toStdString());
    manager::setAppResourceFolder(folder);
    int marks = 0;
    view_testing::RecordingOpener opener;

    EXPECT_FALSE(control::confirmUninstall([&] { ++marks; }, opener));
    EXPECT_EQ(marks, 0);
    EXPECT_TRUE(opener.files.empty());

    // Only the file's presence under this exact name matters to this test; its text is arbitrary.
    std::ofstream(folder / "Storage Server Uninstaller.pkg") << "package";
    EXPECT_TRUE(control::confirmUninstall([&] { ++marks; }, opener));
    EXPECT_EQ(marks, 1);
    ASSERT_EQ(opener.files.size(), 1u);
    EXPECT_EQ(opener.files[0], folder / "Storage Server Uninstaller.pkg");

    // When the hand-over fails, confirmUninstall returns false and the count stays at 1. An
    // existing package alone is therefore not enough for a mark.
    opener.accepts = false; // no application for packages
    EXPECT_FALSE(control::confirmUninstall([&] { ++marks; }, opener));
    EXPECT_EQ(marks, 1);
    // This clears the process-wide resource folder, so later tests don't look into a directory
    // that is removed when dir goes out of scope.
    manager::setAppResourceFolder(std::nullopt);
}

} // namespace
