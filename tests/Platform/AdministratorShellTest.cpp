/*
 * Tests how AdministratorShell runs a shell command and turns the result into an outcome kind, a
 * message and, when the program could not be started, that program's name. The command runs
 * directly when the root check answers true, and otherwise through the pkexec found in the given
 * folder. FakeCommands supplies a bin folder holding a scripted pkexec. Its mode decides whether
 * pkexec runs the command, reports a dismissed dialog or refuses, and the fake records each call's
 * arguments. The blocking run and the awaitable runAsync are checked against the same kinds of
 * outcome.
 */
#include "Platform/Launchd/AdministratorShell.hpp"

#include "support/AsyncTesting.hpp"
#include "support/FakeCommands.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

namespace launchd = platform::launchd;
using Kind = launchd::AdministratorShellOutcome::Kind;
using testing_support::FakeCommands;

namespace {

// Builds options whose root check always answers false and whose search folder is the fakes' bin
// folder, so every run goes through the fake pkexec.
launchd::AdministratorShell::Options asUser(const FakeCommands& fakes) {
    return {[] { return false; }, fakes.binFolder().string()};
}

TEST(AdministratorShell, ArgumentVectorsKeepTheCommandAsOneArgument) {
    const std::string command = "echo \"a b\"; exit 0";
    // When not root, the command comes after the folding script and the "sh" that fills $0, so its
    // quotes and semicolon reach the inner shell as a single argument.
    launchd::AdministratorShell user({[] { return false; }, std::nullopt});
    EXPECT_EQ(user.argumentVector(command),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c",
                                        std::string(launchd::AdministratorShell::statusFoldingScript), "sh", command}));
    // As root there is no pkexec and no folding script: the command is the one argument after -c.
    launchd::AdministratorShell root({[] { return true; }, std::nullopt});
    EXPECT_EQ(root.argumentVector(command), (std::vector<std::string>{"/bin/sh", "-c", command}));
}

TEST(AdministratorShell, OutcomesThroughPkexec) {
    struct Case {
        const char* name;
        FakeCommands::PkexecMode mode;
        std::string command;
        launchd::AdministratorShellOutcome expected;
    };
    // Each case pairs a pkexec mode and a command with the expected outcome. The trimmed case
    // shows that leading blanks and newlines, and trailing newlines, on stderr are removed from
    // the message.
    const std::vector<Case> cases{
        {"success", FakeCommands::PkexecMode::runs, "printf ignored; exit 0", {Kind::succeeded, "", ""}},
        {"dialog dismissed", FakeCommands::PkexecMode::dismissed, "exit 0", {Kind::canceled, "", ""}},
        {"refused",
         FakeCommands::PkexecMode::refused,
         "exit 0",
         {Kind::failed, "Error executing command as another user: Not authorized", ""}},
        {"failing command, error text trimmed",
         FakeCommands::PkexecMode::runs,
         "printf '  \\n Bootstrap failed: 5: Input/output error\\n\\n' >&2; exit 5",
         {Kind::failed, "Bootstrap failed: 5: Input/output error", ""}},
        {"failure without text", FakeCommands::PkexecMode::runs, "exit 2", {Kind::failed, "", ""}},
        // A command's own 126 ("cannot execute") or 127 ("not found") is no dismissal.
        {"command status 126", FakeCommands::PkexecMode::runs, "exit 126", {Kind::failed, "", ""}},
        {"command not found",
         FakeCommands::PkexecMode::runs,
         "/nonexistent/launchctl bootstrap",
         {Kind::failed, "", ""}},
        {"command killed", FakeCommands::PkexecMode::runs, "kill -KILL $$", {Kind::failed, "Killed", ""}},
        {"error text that is not UTF-8",
         FakeCommands::PkexecMode::runs,
         "printf 'bad \\377 byte' >&2; exit 1",
         {Kind::failed, "bad \xEF\xBF\xBD byte", ""}},
    };
    for (const auto& c : cases) {
        FakeCommands fakes;
        fakes.writePkexec(c.mode);
        launchd::AdministratorShell shell(asUser(fakes));
        auto outcome = shell.run(c.command);
        // The shell's wording for a missing program is not fixed, so this case checks only the
        // kind and that the message contains "not found".
        if (std::string(c.name) == "command not found") {
            EXPECT_EQ(outcome.kind, Kind::failed) << c.name;
            EXPECT_NE(outcome.message.find("not found"), std::string::npos) << outcome.message;
        } else {
            EXPECT_EQ(outcome, c.expected) << c.name;
        }
        // Every case must call pkexec exactly once, with the command unchanged as its last
        // argument, matching the argument vector tested above.
        auto calls = fakes.calls("pkexec");
        ASSERT_EQ(calls.size(), 1u) << c.name;
        EXPECT_EQ(calls[0].back(), c.command) << c.name;
    }
}

TEST(AdministratorShell, MissingPkexecCannotStart) {
    FakeCommands fakes; // its bin folder holds no pkexec
    launchd::AdministratorShell shell(asUser(fakes));
    // With no pkexec in the folder nothing can be spawned: the outcome is couldNotStart, with the
    // system error text and pkexec named as the program.
    auto outcome = shell.run("exit 0");
    EXPECT_EQ(outcome,
              (launchd::AdministratorShellOutcome{Kind::couldNotStart, "No such file or directory", "pkexec"}));
}

TEST(AdministratorShell, RootRunsTheCommandDirectly) {
    FakeCommands fakes;
    // pkexec is scripted to dismiss, so a succeeded outcome shows the dialog path was not taken.
    fakes.writePkexec(FakeCommands::PkexecMode::dismissed);
    launchd::AdministratorShell shell({[] { return true; }, fakes.binFolder().string()});
    EXPECT_EQ(shell.run("exit 0").kind, Kind::succeeded);
    // As root a status of 126 is the command's own: no dialog was involved.
    EXPECT_EQ(shell.run("echo nope >&2; exit 126"), (launchd::AdministratorShellOutcome{Kind::failed, "nope", ""}));
    // No recorded call confirms that root never goes through pkexec, even when a pkexec is present
    // in the folder.
    EXPECT_TRUE(fakes.calls("pkexec").empty());
}

TEST(AdministratorShell, AwaitableFormGivesTheSameOutcomes) {
    FakeCommands fakes;
    fakes.writePkexec(FakeCommands::PkexecMode::dismissed);
    launchd::AdministratorShell shell(asUser(fakes));
    asio::io_context context;
    EXPECT_EQ(testing_support::runOn(context, shell.runAsync("exit 0")).kind, Kind::canceled);
    // The mode change applies to the next run on the same shell, so the second runAsync executes
    // the command and reports its own failure.
    fakes.setPkexecMode(FakeCommands::PkexecMode::runs);
    EXPECT_EQ(testing_support::runOn(context, shell.runAsync("echo oops >&2; exit 4")),
              (launchd::AdministratorShellOutcome{Kind::failed, "oops", ""}));
    // A folder that does not exist gives couldNotStart through the awaitable path as well.
    launchd::AdministratorShell missing({[] { return false; }, std::string("/nonexistent")});
    EXPECT_EQ(testing_support::runOn(context, missing.runAsync("exit 0")).kind, Kind::couldNotStart);
}

} // namespace
