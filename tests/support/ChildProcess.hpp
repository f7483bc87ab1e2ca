#pragma once

// Runs a program as a child process and collects what it wrote, for tests that check a real binary's
// exit status and output bytes.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
