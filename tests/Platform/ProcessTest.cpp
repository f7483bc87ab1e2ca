/*
 * Runs real shell commands through process::run and process::runAsync and checks the Result they
 * return: exit status or terminating signal, separate output and error buffers, per-stream caps,
 * and LaunchError for programs that cannot start. The helpers turn captured bytes into text, probe
 * whether a pid still exists, and poll for a file a child writes so a test can learn its
 * grandchildren's pids. Tests that start background grandchildren kill them afterwards. The
 * cancellation test drives an io_context by hand and emits the cancel signal only after the child
 * has reported its pids.
 */
#include "Platform/Process/Process.hpp"

#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

namespace process = platform::process;
using testing_support::FakeCommands;
using testing_support::TemporaryDirectory;

namespace {

// Copies the bytes unchanged, so captured output compares directly against string literals and
// embedded NULs are kept.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

bool processAlive(pid_t pid) {
    // Signal 0 sends nothing and only checks the pid; any failure other than ESRCH, such as EPERM
    // for someone else's process, still counts as alive.
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Waits (with a generous safety limit) for a file the child writes once it runs.
std::optional<std::string> waitForFile(const std::filesystem::path& path) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path);
        std::string content;
        // The file can exist before the child finishes writing it, so an empty first line counts
        // as not ready and the loop polls again after 5 ms.
        if (in && std::getline(in, content) && !content.empty()) {
            return content;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
}

TEST(Process, KeepsStatusAndBothStreamsApart) {
    // printf adds no newline, so the exact bytes out and err show that each stream landed in its
    // own buffer.
    auto result = process::run({"/bin/sh", "-c", "printf out; printf err >&2; exit 3"});
    EXPECT_EQ(result.exitStatus, 3);
    EXPECT_FALSE(result.terminatingSignal);
    EXPECT_EQ(text(result.standardOutput), "out");
    EXPECT_EQ(text(result.standardError), "err");
    EXPECT_FALSE(result.outputTruncated);
    EXPECT_FALSE(result.succeeded());
}

TEST(Process, ArgumentsReachTheProgramUntouchedByAnyShell) {
    // Each element is a separate argv entry; a shell would split the space, expand $HOME, act on
    // the quotes and drop the empty string. With the format %s| the empty last argument gives the
    // trailing ||.
    auto result = process::run({"/usr/bin/printf", "%s|", "a b", "$HOME", "'\"`;", ""});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(text(result.standardOutput), "a b|$HOME|'\"`;||");
}

TEST(Process, DrainsAndCapsLargeOutputOnBothStreams) {
    // 3 MiB on each stream: a child whose error pipe nobody read would block long before its end.
    auto result =
        process::run({"/bin/sh", "-c", "head -c 3145728 /dev/zero >&2; head -c 3145728 /dev/zero; echo done >&2"});
    EXPECT_EQ(result.exitStatus, 0);
    // Both buffers stop at exactly defaultOutputLimit while the child still exits 0, so the rest
    // of each stream was read and dropped rather than left to block the child.
    EXPECT_EQ(result.standardOutput.size(), process::defaultOutputLimit);
    EXPECT_EQ(result.standardError.size(), process::defaultOutputLimit);
    EXPECT_TRUE(result.outputTruncated);

    // The options hold the search path first (nullopt here) and the cap second: with a cap of 4
    // the nine digits become 1234 and outputTruncated is raised.
    auto small = process::run({"/bin/sh", "-c", "printf 123456789"}, {std::nullopt, 4});
    EXPECT_EQ(text(small.standardOutput), "1234");
    EXPECT_TRUE(small.outputTruncated);
}

TEST(Process, ReportsTheSignalThatEndedTheChild) {
    // $$ is the shell's own pid, so the shell dies of SIGTERM and the result carries the signal
    // and no exit status.
    auto result = process::run({"/bin/sh", "-c", "kill -TERM $$"});
    EXPECT_FALSE(result.exitStatus);
    EXPECT_EQ(result.terminatingSignal, SIGTERM);
}

TEST(Process, ReturnsWhenTheChildEndsEvenIfAGrandchildKeepsThePipes) {
    // One grandchild holds the pipes and stays silent, the other never stops writing into them.
    for (std::string grandchild : {"sleep 30", "yes >&2"}) {
        SCOPED_TRACE(grandchild);
        TemporaryDirectory folder;
        auto pidFile = folder.path() / "grandchild";
        auto started = std::chrono::steady_clock::now();
        // $! is the background grandchild's pid, saved so the test can kill it later; echo hi is
        // the shell's last output.
        auto result = process::run({"/bin/sh", "-c", grandchild + " & echo $! > '" + pidFile.string() + "'; echo hi"});
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
        EXPECT_EQ(text(result.standardOutput), "hi\n");
        EXPECT_LE(result.standardError.size(), process::defaultOutputLimit);
        // Kills the grandchild so it does not outlive the test; if no pid appears within 20 s,
        // nothing is killed.
        if (auto pid = waitForFile(pidFile)) {
            ::kill(std::stoi(*pid), SIGKILL);
        }
    }
}

TEST(Process, LaunchFailuresNameTheProgramAndTheReason) {
    TemporaryDirectory folder;
    auto notExecutable = folder.path() / "tool";
    // The script gets no execute permission, so starting it fails with EACCES rather than ENOENT.
    std::ofstream(notExecutable) << "#!/bin/sh\n";
    struct Case {
        std::string program;
        int code;
    };
    for (const auto& c : {Case{(folder.path() / "missing").string(), ENOENT}, Case{notExecutable.string(), EACCES},
                          Case{"vt-no-such-program-anywhere", ENOENT}}) {
        try {
            process::run({c.program});
            ADD_FAILURE() << c.program << " started";
        } catch (const process::LaunchError& error) {
            EXPECT_EQ(error.code(), c.code) << c.program;
            EXPECT_EQ(error.program(), c.program);
            // The message is Could not start, the program exactly as given, a colon and the reason
            // text.
            EXPECT_EQ(std::string(error.what()), "Could not start " + c.program + ": " + error.reason());
        }
    }
}

TEST(Process, LooksNamesUpInTheGivenSearchPathOnly) {
    FakeCommands fakes;
    fakes.writePkexec(FakeCommands::PkexecMode::dismissed);
    // Neither the missing folder nor the empty entry between the colons holds pkexec, so the
    // lookup must go on to the fake bin folder.
    const std::string path = "/nonexistent::" + fakes.binFolder().string();
    EXPECT_EQ(process::findProgram("pkexec", path), (fakes.binFolder() / "pkexec").string());
    EXPECT_EQ(process::findProgram("pkexec", std::string("/nonexistent")), std::nullopt);
    // An absolute path comes back unchanged, even when the search path is empty.
    EXPECT_EQ(process::findProgram("/bin/sh", std::string()), "/bin/sh");

    // The fake pkexec exits with 126; reaching it shows that run searched the given path.
    auto result = process::run({"pkexec", "a"}, {path});
    EXPECT_EQ(result.exitStatus, 126);
    EXPECT_THROW(process::run({"pkexec"}, {std::string("/nonexistent")}), process::LaunchError);
}

TEST(Process, AwaitableFormResumesOnTheCallersExecutor) {
    asio::io_context context;
    auto caller = std::this_thread::get_id();
    auto flow = [](std::thread::id expected) -> asio::awaitable<std::string> {
        auto result = co_await process::runAsync({"/bin/sh", "-c", "echo async; exit 7"});
        // Compared with the thread that called runOn: the result must resume on the caller's
        // executor.
        EXPECT_EQ(std::this_thread::get_id(), expected);
        EXPECT_EQ(result.exitStatus, 7);
        co_return text(result.standardOutput);
    };
    EXPECT_EQ(testing_support::runOn(context, flow(caller)), "async\n");

    // A launch failure is thrown from the awaitable as well, not reported inside a Result.
    EXPECT_THROW(testing_support::runOn(context, process::runAsync({"/nonexistent/tool"})), process::LaunchError);
}

TEST(Process, CancellingTheAwaitKillsTheChildAndWhatItStarted) {
    TemporaryDirectory folder;
    auto pids = folder.path() / "pids";
    asio::io_context context;
    asio::cancellation_signal cancel;
    std::exception_ptr outcome;
    bool done = false;
    // The completion handler is bound to the signal's slot, so emit cancels the pending runAsync.
    asio::co_spawn(context,
                   process::runAsync({"/bin/sh", "-c", "sleep 60 & echo \"$$ $!\" > '" + pids.string() + "'; wait"}),
                   asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr error, process::Result) {
                       outcome = error;
                       done = true;
                   }));
    // poll runs only handlers that are ready, without blocking, which is enough to start the
    // child; the test thread then waits for the pids file itself.
    context.poll();
    auto line = waitForFile(pids);
    ASSERT_TRUE(line);
    pid_t shell = std::stoi(line->substr(0, line->find(' ')));
    pid_t sleeper = std::stoi(line->substr(line->find(' ') + 1));

    cancel.emit(asio::cancellation_type::all);
    // Handles one event at a time until the completion handler sets done; if 20 s pass with no
    // work, run_one_for returns 0 and the assertion below fails.
    while (!done && context.run_one_for(std::chrono::seconds(20)) > 0) {
    }
    ASSERT_TRUE(done);
    ASSERT_TRUE(outcome);
    try {
        std::rethrow_exception(outcome);
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), asio::error::operation_aborted);
    }
    EXPECT_FALSE(processAlive(shell));
    // The sleeper was in the child's group: killed too, reaped by init eventually.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (processAlive(sleeper) && std::chrono::steady_clock::now() < deadline) {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string pid, name, state;
        // The third field of /proc/<pid>/stat is the state, and Z means dead but not yet reaped;
        // splitting on whitespace works here because the name sleep has no spaces.
        if (stat >> pid >> name >> state && state == "Z") {
            break; // dead, waiting for its new parent to reap it
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
    std::string pid, name, state;
    // Passes if the stat file is gone because the process was reaped, or if the process is a
    // zombie.
    EXPECT_TRUE(!(stat >> pid >> name >> state) || state == "Z");
}

} // namespace
