#pragma once

// Runs a program as a child process and collects what it wrote, for tests that check a real binary's
// exit status and output bytes.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

struct ChildResult {
    int exitCode = -1; // -1 when the child did not exit normally
    std::string out;
    std::string err;
};

struct ChildOptions {
    // Changes to this process's environment: a value sets the variable, nothing unsets it.
    std::map<std::string, std::optional<std::string>> environment;
    // Written to the child's standard input, which is then closed.
    std::string input;
};

// `argv[0]` is the program's path (or a name looked up in PATH). Throws std::runtime_error when the
// child cannot be started.
ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A child process that runs beside the test: its standard input is /dev/null and its output goes to
// `logPath` (or is discarded). Killed (SIGKILL) and reaped on destruction if still running.
class RunningChild {
public:
    RunningChild(const std::vector<std::string>& argv, const ChildOptions& options,
                 const std::filesystem::path& logPath = {});
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    // Whether it still runs (reaps it when it has ended).
    bool running();
    // Sends SIGTERM and waits up to `timeout` for the end; the exit code, -1 for an end by a signal, or
    // nothing when it was still running at the deadline (it is then killed).
    std::optional<int> terminate(std::chrono::milliseconds timeout);
    // The exit code once it has ended (-1 for an end by a signal).
    std::optional<int> exitCode() const { return exitCode_; }

private:
    bool reap(bool wait);

    pid_t pid_ = -1;
    std::optional<int> exitCode_;
};

// Whether `name` is an executable found in PATH.
bool programInPath(const std::string& name);

// A fresh directory under the system's temporary directory, removed with everything in it on destruction.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or with nothing, unsets) an environment variable for one scope and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::optional<std::string>& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

} // namespace testing_support
