#pragma once

// Runs a program from an argument vector (posix_spawn, no shell in between) and collects its exit status and
// output. Both output pipes are always read to their end, so a chatty child never blocks on a full pipe;
// what passes the cap is read and dropped.
//
//   auto result = platform::process::run({"/bin/launchctl", "print", "system/x"});
//   auto result = co_await platform::process::runAsync({"pkexec", "/bin/sh", "-c", command});

#include "Platform/Async/Asio.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::process {

// 1 MiB: what each of the two output streams keeps.
inline constexpr std::size_t defaultOutputLimit = 1024u * 1024;

struct Options {
    // A program name without "/" is looked up in these folders (":"-separated, as PATH is); unset: PATH.
    std::optional<std::string> searchPath;
    std::size_t outputLimit = defaultOutputLimit;
};

struct Result {
    // The exit status when the child exited; absent when a signal ended it.
    std::optional<int> exitStatus;
    // The signal that ended the child, when one did.
    std::optional<int> terminatingSignal;
    std::vector<std::uint8_t> standardOutput; // at most Options::outputLimit bytes
    std::vector<std::uint8_t> standardError;  // at most Options::outputLimit bytes
    bool outputTruncated = false;             // either stream passed the limit

    bool succeeded() const { return exitStatus == 0; }
};

// The program could not be started (not found, not executable, no resources). `code` is the errno value.
class LaunchError : public std::runtime_error {
public:
    LaunchError(std::string program, int code);
    const std::string& program() const { return program_; }
    int code() const { return code_; }
    // The system's text for `code`, e.g. "No such file or directory".
    std::string reason() const;

private:
    std::string program_;
    int code_;
};

// Runs the program and blocks until it has ended and both pipes are closed. Standard input is /dev/null; the
// child gets this process's environment, no other open descriptor, and a process group of its own. Throws
// LaunchError.
Result run(const std::vector<std::string>& argv, const Options& options = {});

// The same without blocking the caller's thread: the child is started at once and waited for on a thread
// of its own; the result comes back on the caller's executor. Cancelling the awaiting task kills the child
// (its whole process group) and then throws asio::error::operation_aborted. Throws LaunchError.
asio::awaitable<Result> runAsync(std::vector<std::string> argv, Options options = {});

// The full path `run` would start for `program`: the program itself when it names a path, else the first
// executable file of that name in `searchPath` (PATH when unset); nothing when there is none.
std::optional<std::string> findProgram(const std::string& program, const std::optional<std::string>& searchPath = {});

} // namespace platform::process
