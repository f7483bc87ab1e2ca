/*
 * Tests DaemonControl, which starts, stops and inspects the storage server's launchd jobs by
 * running launchctl commands as one shell text. That text goes through pkexec unless the process
 * is root. Fixed texts and quoting are checked directly. The remaining tests run against fake
 * launchctl and pkexec executables from FakeCommands, which record each call's arguments and
 * answer with scripted output, error text and exit status. Error texts become short user messages
 * through friendlyMessage, and runState interprets the output of launchctl print.
 */
#include "NvrStorageDaemon/DaemonControl.hpp"

#include "support/AsyncTesting.hpp"
#include "support/FakeCommands.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using nvr::DaemonControl;
using testing_support::FakeCommands;
using Calls = std::vector<std::vector<std::string>>;

// Start boots out the watchdog job and then the main job, discarding their errors. It then
// bootstraps the main plist and, only if that succeeds, the watchdog plist.
const std::string kStartText =
    "/bin/launchctl bootout system/com.vantorix.fennrec.dog.5 2>/dev/null; /bin/launchctl bootout "
    "system/com.vantorix.fennrec.5 2>/dev/null; /bin/launchctl bootstrap system "
    "/Library/LaunchDaemons/com.vantorix.fennrec.5.plist && /bin/launchctl bootstrap system "
    "/Library/LaunchDaemons/com.vantorix.fennrec.dog.plist";
// Stop discards both bootout errors and ends with exit 0, so the shell always reports success.
const std::string kStopText = "/bin/launchctl bootout system/com.vantorix.fennrec.dog.5 2>/dev/null; /bin/launchctl "
                              "bootout system/com.vantorix.fennrec.5 2>/dev/null; exit 0";

// A fake launchctl and pkexec, and a configuration that uses them as an ordinary user would.
class DaemonControlTest : public ::testing::Test {
protected:
    // Each test gets a fresh fake folder. isRoot returns false, so commands go through the pkexec
    // found in the fake bin folder.
    void SetUp() override {
        launchctl = fakes.writeLaunchctl();
        config.launchctlPath = launchctl.string();
        config.mainPlistPath = (fakes.folder() / "com.vantorix.fennrec.5.plist").string();
        config.administratorShell = {[] { return false; }, fakes.binFolder().string()};
    }

    // The argument lists the fake launchctl should record for a full start, in order. The main
    // plist comes from the configuration, while the watchdog plist is the fixed path.
    Calls startCalls() const {
        return {{"bootout", "system/com.vantorix.fennrec.dog.5"},
                {"bootout", "system/com.vantorix.fennrec.5"},
                {"bootstrap", "system", config.mainPlistPath},
                {"bootstrap", "system", "/Library/LaunchDaemons/com.vantorix.fennrec.dog.plist"}};
    }

    FakeCommands fakes;
    std::filesystem::path launchctl;
    DaemonControl::Configuration config;
};

TEST(DaemonControlText, ConstantsAndCommandTextsAreExact) {
    EXPECT_EQ(DaemonControl::mainLabel, "com.vantorix.fennrec.5");
    EXPECT_EQ(DaemonControl::watchdogLabel, "com.vantorix.fennrec.dog.5");
    EXPECT_EQ(DaemonControl::mainPlist, "/Library/LaunchDaemons/com.vantorix.fennrec.5.plist");
    EXPECT_EQ(DaemonControl::watchdogPlist, "/Library/LaunchDaemons/com.vantorix.fennrec.dog.plist");
    EXPECT_EQ(DaemonControl::shellCommand(DaemonControl::Action::start), kStartText);
    EXPECT_EQ(DaemonControl::shellCommand(DaemonControl::Action::stop), kStopText);
}

// Configured paths are wrapped in single quotes, with an embedded quote written as '\''. The fixed
// labels and the watchdog plist stay bare.
TEST(DaemonControlText, ConfiguredPathsThatTheShellWouldSplitAreQuoted) {
    DaemonControl::Configuration config;
    config.launchctlPath = "/opt/my tools/launchctl";
    config.mainPlistPath = "/tmp/it's; rm -rf x.plist";
    EXPECT_EQ(DaemonControl::shellCommand(DaemonControl::Action::start, config),
              "'/opt/my tools/launchctl' bootout system/com.vantorix.fennrec.dog.5 2>/dev/null; '/opt/my "
              "tools/launchctl' bootout system/com.vantorix.fennrec.5 2>/dev/null; '/opt/my tools/launchctl' "
              "bootstrap system '/tmp/it'\\''s; rm -rf x.plist' && '/opt/my tools/launchctl' bootstrap system "
              "/Library/LaunchDaemons/com.vantorix.fennrec.dog.plist");
}

TEST(DaemonControlText, FriendlyMessages) {
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::string loaded = "Daemon may already be loaded. Try Stop, then Start again.";
    const std::string plist = "Plist not found. Try reinstalling Storage Server.";
    // Matching ignores case and works on substrings. The already-loaded message wins over the
    // plist message when both kinds of text appear, and it is also chosen for "EIO" found
    // anywhere, even inside a word as in "theiograph". Unmatched text, including "Unknown error"
    // and the empty string, passes through unchanged.
    const std::vector<Case> cases{
        {"Bootstrap failed: 5: Input/output error", loaded},
        {"Bootstrap failed: 54", loaded},
        {"No such file or directory", plist},
        {"nO SuCh FiLe", plist},
        {"Could not find specified service", plist},
        {"Permission denied", "Need administrator password to control the daemon."},
        {"Bootstrap failed: 36: Operation now in progress", "Daemon is busy. Wait a moment and try again."},
        {"Some Other Failure", "Some Other Failure"},
        {"No such file and Input/output error", loaded},
        {"ERROR EIO", loaded},
        {"the theiograph broke", loaded},
        {"Unknown error", "Unknown error"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DaemonControl::friendlyMessage(c.message), c.expected) << c.message;
    }
}

TEST_F(DaemonControlTest, StartRunsTheCommandThroughPkexecAsOneArgument) {
    fakes.writePkexec(FakeCommands::PkexecMode::runs);
    EXPECT_EQ(DaemonControl::run(DaemonControl::Action::start, config), std::nullopt);

    auto pkexec = fakes.calls("pkexec");
    ASSERT_EQ(pkexec.size(), 1u);
    // pkexec receives /bin/sh, -c, a script, the name "sh" and then the whole command text as one
    // separate argument. The script at index 2 is left unchecked.
    ASSERT_EQ(pkexec[0].size(), 5u);
    EXPECT_EQ(pkexec[0][0], "/bin/sh");
    EXPECT_EQ(pkexec[0][1], "-c");
    EXPECT_EQ(pkexec[0][3], "sh");
    EXPECT_EQ(pkexec[0][4], DaemonControl::shellCommand(DaemonControl::Action::start, config));
    EXPECT_EQ(fakes.calls("launchctl"), startCalls());
}

TEST_F(DaemonControlTest, FailedBootstrapSkipsTheWatchdogAndShowsTheMappedText) {
    fakes.writePkexec(FakeCommands::PkexecMode::runs);
    // The bootout failures are discarded, but the failed bootstrap ends the && chain. Only three
    // launchctl calls happen, the watchdog plist is never bootstrapped, and the bootstrap error
    // text is mapped by friendlyMessage.
    fakes.script("bootout", {"", "Boot-out failed: 3: No such process\n", 3});
    fakes.script("bootstrap", {"", "Bootstrap failed: 5: Input/output error\n", 5});
    EXPECT_EQ(DaemonControl::run(DaemonControl::Action::start, config),
              "Daemon may already be loaded. Try Stop, then Start again.");
    auto calls = fakes.calls("launchctl");
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], startCalls()[2]);
}

TEST_F(DaemonControlTest, StopSucceedsWhateverTheBootoutsSay) {
    fakes.writePkexec(FakeCommands::PkexecMode::runs);
    // Because stop's text ends in exit 0, even a failing bootout returns nullopt, and both
    // bootouts are still attempted.
    fakes.script("bootout", {"", "Boot-out failed: 113: Could not find specified service\n", 113});
    EXPECT_EQ(DaemonControl::run(DaemonControl::Action::stop, config), std::nullopt);
    EXPECT_EQ(fakes.calls("launchctl"), (Calls{startCalls()[0], startCalls()[1]}));
}

TEST_F(DaemonControlTest, OutcomesOfTheAdministratorShell) {
    struct Case {
        const char* name;
        std::optional<FakeCommands::PkexecMode> pkexec; // none: no pkexec anywhere
        bool launchctlExecutable;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"dialog dismissed", FakeCommands::PkexecMode::dismissed, true, "Canceled"},
        {"not authorised", FakeCommands::PkexecMode::refused, true,
         "Error executing command as another user: Not authorized"},
        {"pkexec missing", std::nullopt, true, "Could not start pkexec: No such file or directory"},
        // sh reports 126 for a launchctl it cannot execute: a failure with its text, not a dismissal.
        {"launchctl not executable", FakeCommands::PkexecMode::runs, false,
         DaemonControl::friendlyMessage("/bin/sh: 1: " + launchctl.string() + ": Permission denied")},
    };
    for (const auto& c : cases) {
        // Each case puts its own empty bin folder on the search path, so only the pkexec written
        // for that case can be found.
        FakeCommands local;
        auto configuration = config;
        configuration.administratorShell.searchPath = local.binFolder().string();
        if (c.pkexec) {
            local.writePkexec(*c.pkexec);
        }
        if (!c.launchctlExecutable) {
            std::filesystem::permissions(launchctl,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        EXPECT_EQ(DaemonControl::run(DaemonControl::Action::start, configuration), c.expected) << c.name;
        // Restores execute permission on launchctl before the next case.
        std::filesystem::permissions(launchctl, std::filesystem::perms::owner_all);
    }
    // No case reaches the fake launchctl: either pkexec never runs the command or launchctl cannot
    // be executed.
    EXPECT_TRUE(fakes.calls("launchctl").empty());
}

TEST_F(DaemonControlTest, RootRunsTheCommandWithoutPkexec) {
    fakes.writePkexec(FakeCommands::PkexecMode::dismissed);
    // As root the command runs directly. Had the dismissing pkexec been used, the result would
    // have been "Canceled".
    config.administratorShell.isRoot = [] { return true; };
    EXPECT_EQ(DaemonControl::run(DaemonControl::Action::start, config), std::nullopt);
    EXPECT_TRUE(fakes.calls("pkexec").empty());
    EXPECT_EQ(fakes.calls("launchctl"), startCalls());
}

TEST_F(DaemonControlTest, FailureWithoutErrorTextReadsUnknownError) {
    fakes.writePkexec(FakeCommands::PkexecMode::runs);
    // The bootstrap fails with status 1 and no error text at all.
    fakes.script("bootstrap", {"", "", 1});
    EXPECT_EQ(DaemonControl::run(DaemonControl::Action::start, config), "Unknown error");
}

TEST_F(DaemonControlTest, RunStateReadsLaunchctlPrint) {
    struct Case {
        const char* name;
        std::string output;
        int status;
        DaemonControl::RunState expected;
    };
    // A non-zero status means notLoaded whatever the output says. With status 0, only "state =
    // running" in exactly that case reads as running. Other output, including a line with trailing
    // bytes and empty output, reads as loaded.
    const std::vector<Case> cases{
        {"running", "system/com.vantorix.fennrec.5 = {\n\tactive count = 1\n\tstate = running\n}\n", 0,
         DaemonControl::RunState::running},
        {"loaded", "system/com.vantorix.fennrec.5 = {\n\tstate = not running\n}\n", 0, DaemonControl::RunState::loaded},
        {"other case", "STATE = RUNNING\n", 0, DaemonControl::RunState::loaded},
        {"not UTF-8", "state = running \xff\xfe\n", 0, DaemonControl::RunState::loaded},
        {"empty", "", 0, DaemonControl::RunState::loaded},
        {"non-zero status", "state = running\n", 113, DaemonControl::RunState::notLoaded},
    };
    for (const auto& c : cases) {
        // print is re-scripted for each case, and its error text plays no part in the result.
        fakes.script("print", {c.output, "ignored error text\n", c.status});
        EXPECT_EQ(DaemonControl::runState(config), c.expected) << c.name;
    }
    auto calls = fakes.calls("launchctl");
    ASSERT_EQ(calls.size(), cases.size());
    // Every call prints the main job's label.
    EXPECT_EQ(calls[0], (std::vector<std::string>{"print", "system/com.vantorix.fennrec.5"}));
}

TEST_F(DaemonControlTest, RunStateWithoutAUsableLaunchctlIsNotLoaded) {
    fakes.script("print", {"state = running\n", "", 0});
    auto absent = config;
    absent.launchctlPath = (fakes.folder() / "absent").string();
    // A missing launchctl, and below one without execute permission, both read as notLoaded rather
    // than failing.
    EXPECT_EQ(DaemonControl::runState(absent), DaemonControl::RunState::notLoaded);
    std::filesystem::permissions(launchctl, std::filesystem::perms::owner_read);
    EXPECT_EQ(DaemonControl::runState(config), DaemonControl::RunState::notLoaded);
}

TEST_F(DaemonControlTest, AwaitableFormsMatchTheBlockingOnes) {
    fakes.writePkexec(FakeCommands::PkexecMode::dismissed);
    // A leading tab before "state = running" is still read as running.
    fakes.script("print", {"\tstate = running\n", "", 0});
    asio::io_context context;
    EXPECT_EQ(testing_support::runOn(context, DaemonControl::runStateAsync(config)), DaemonControl::RunState::running);
    // The dismissing pkexec makes the awaitable stop return "Canceled", just as the blocking form
    // does.
    EXPECT_EQ(testing_support::runOn(context, DaemonControl::runAsync(DaemonControl::Action::stop, config)),
              "Canceled");
    auto absent = config;
    absent.launchctlPath = "/nonexistent/launchctl";
    EXPECT_EQ(testing_support::runOn(context, DaemonControl::runStateAsync(absent)),
              DaemonControl::RunState::notLoaded);
}

TEST_F(DaemonControlTest, InstalledOnlyWhenTheDaemonsPlistExists) {
    EXPECT_FALSE(DaemonControl::isInstalled(config));
    // A watchdog plist alone does not count: only the configured main plist makes the daemon
    // installed.
    std::ofstream(fakes.folder() / "com.vantorix.fennrec.dog.plist") << "<plist/>";
    EXPECT_FALSE(DaemonControl::isInstalled(config));
    std::ofstream(config.mainPlistPath) << "<plist/>";
    EXPECT_TRUE(DaemonControl::isInstalled(config));
}

} // namespace
