#pragma once

// Runs one shell command line with administrator rights. An ordinary user goes through pkexec, which shows
// the desktop's own password dialog (its polkit agent); a process that already runs as root runs the command
// itself. The command travels as one argument, exactly as given: nothing is spliced into a script.

#include "Platform/Async/Asio.hpp"
#include "Platform/Process/Process.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::launchd {

struct AdministratorShellOutcome {
    enum class Kind {
        succeeded,     // the command ended with status 0
        canceled,      // the password dialog was dismissed
        failed,        // refused authorisation, or the command ended with another status
        couldNotStart, // pkexec (or the shell) could not be started
    };
    Kind kind = Kind::succeeded;
    // failed: the command's standard error as UTF-8, trimmed of blanks and line breaks (may be empty).
    // couldNotStart: the system's reason, e.g. "No such file or directory".
    std::string message;
    // couldNotStart: the program that could not be started ("pkexec" or "/bin/sh").
    std::string program;

    bool operator==(const AdministratorShellOutcome&) const = default;
};

class AdministratorShell {
public:
    static constexpr std::string_view shell = "/bin/sh";
    static constexpr std::string_view pkexec = "pkexec";
    // pkexec's status when the user dismissed the dialog.
    static constexpr int dismissedStatus = 126;
    // pkexec passes the program's status through, so a command ending with 126 or 127 (sh's "cannot execute"
    // and "not found") would read as a dismissal or a refusal. The command runs as "$1" of this fixed script,
    // which folds those statuses (and deaths by signal) into 1.
    static constexpr std::string_view statusFoldingScript =
        "/bin/sh -c \"$1\"; status=$?; if [ \"$status\" -ge 126 ]; then exit 1; fi; exit \"$status\"";

    struct Options {
        // Whether this process already has the rights; unset: the effective user id is 0.
        std::function<bool()> isRoot;
        // Where pkexec is looked up (":"-separated); unset: PATH.
        std::optional<std::string> searchPath;
    };

    AdministratorShell();
    explicit AdministratorShell(Options options);

    // What is started for `command`:
    //   pkexec /bin/sh -c <statusFoldingScript> sh <command>   for an ordinary user
    //   /bin/sh -c <command>                                    as root
    std::vector<std::string> argumentVector(const std::string& command) const;

    // Blocks until the command has ended (and, for pkexec, while the password dialog is open).
    AdministratorShellOutcome run(const std::string& command) const;
    // The same off the caller's thread; cancelling kills pkexec (the dialog goes away) and throws
    // asio::error::operation_aborted.
    asio::awaitable<AdministratorShellOutcome> runAsync(std::string command) const;

    bool runsAsRoot() const;

private:
    AdministratorShellOutcome outcome(const process::Result& result) const;
    AdministratorShellOutcome couldNotStart(const process::LaunchError& error) const;

    Options options_;
};

} // namespace platform::launchd
