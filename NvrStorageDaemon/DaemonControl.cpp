/*
 * Builds the launchctl command lines for starting and stopping the daemon, runs them through the
 * administrator shell, and maps the outcome to a user text. run and runAsync differ only in
 * blocking: both pass shellCommand to the shell and its outcome to userText. runState and
 * runStateAsync build the same print arguments and hand the exit status and output to
 * runStateFromPrint. A launch failure reads as notLoaded.
 */
#include "NvrStorageDaemon/DaemonControl.hpp"

#include "Platform/Process/Process.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace nvr {

namespace launchd = platform::launchd;
namespace process = platform::process;

namespace {

// A path as one word of a shell command: unchanged when it holds only characters the shell takes literally
// (the installed paths do, so their command texts stay as they are), else in single quotes.
std::string shellWord(std::string_view path) {
    // Only these characters are left bare; anything else, a space for example, sends the path to
    // quoting.
    auto literal = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
               c == '_' || c == '-' || c == '+' || c == ',' || c == ':' || c == '@';
    };
    // An empty path is quoted as '', so the word does not vanish from the command.
    if (!path.empty() && std::all_of(path.begin(), path.end(), literal)) {
        return std::string(path);
    }
    std::string quoted = "'";
    for (char c : path) {
        // Nothing escapes inside single quotes, so each quote closes the quoted run, adds an
        // escaped quote and reopens it: it's becomes 'it'\''s'.
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::optional<std::string> userText(const launchd::AdministratorShellOutcome& outcome) {
    using Kind = launchd::AdministratorShellOutcome::Kind;
    switch (outcome.kind) {
    case Kind::succeeded:
        return std::nullopt;
    case Kind::canceled:
        return "Canceled";
    case Kind::failed:
        // An empty failure message becomes "Unknown error" before mapping, so the user never gets
        // an empty text.
        return DaemonControl::friendlyMessage(outcome.message.empty() ? "Unknown error" : outcome.message);
    case Kind::couldNotStart:
        // Not through friendlyMessage: "No such file or directory" would read as a missing plist.
        return "Could not start " + outcome.program + ": " + outcome.message;
    }
    return std::nullopt;
}

std::vector<std::string> printArguments(const DaemonControl::Configuration& configuration) {
    // Uses mainLabel even when mainPlistPath is configured to another file.
    return {configuration.launchctlPath, "print", "system/" + std::string(DaemonControl::mainLabel)};
}

} // namespace

std::string DaemonControl::shellCommand(Action action, const Configuration& configuration) {
    const std::string launchctl = shellWord(configuration.launchctlPath);
    // Each bootout discards stderr and ends with ';', so a job that is not loaded does not stop
    // the rest of the line.
    const std::string bootouts = launchctl + " bootout system/" + std::string(watchdogLabel) + " 2>/dev/null; " +
                                 launchctl + " bootout system/" + std::string(mainLabel) + " 2>/dev/null; ";
    switch (action) {
    case Action::start:
        // The daemon's plist comes from the configuration, but the watchdog's is the fixed
        // watchdogPlist path. '&&' skips the watchdog when the daemon's bootstrap fails.
        return bootouts + launchctl + " bootstrap system " + shellWord(configuration.mainPlistPath) + " && " +
               launchctl + " bootstrap system " + std::string(watchdogPlist);
    case Action::stop:
        // exit 0 makes stop report success even when neither job was loaded.
        return bootouts + "exit 0";
    }
    return {};
}

std::optional<std::string> DaemonControl::run(Action action, const Configuration& configuration) {
    launchd::AdministratorShell shell(configuration.administratorShell);
    return userText(shell.run(shellCommand(action, configuration)));
}

asio::awaitable<std::optional<std::string>> DaemonControl::runAsync(Action action, Configuration configuration) {
    launchd::AdministratorShell shell(configuration.administratorShell);
    auto outcome = co_await shell.runAsync(shellCommand(action, configuration));
    co_return userText(outcome);
}

bool DaemonControl::isInstalled(const Configuration& configuration) {
    std::error_code error;
    // The error_code overload keeps exists from throwing; an error reads as not installed.
    return std::filesystem::exists(configuration.mainPlistPath, error);
}

DaemonControl::RunState DaemonControl::runState(const Configuration& configuration) {
    try {
        auto result = process::run(printArguments(configuration));
        return runStateFromPrint(result.exitStatus, result.standardOutput);
    } catch (const process::LaunchError&) {
        return RunState::notLoaded;
    }
}

asio::awaitable<DaemonControl::RunState> DaemonControl::runStateAsync(Configuration configuration) {
    process::Result result;
    try {
        result = co_await process::runAsync(printArguments(configuration));
    } catch (const process::LaunchError&) {
        co_return RunState::notLoaded;
    }
    co_return runStateFromPrint(result.exitStatus, result.standardOutput);
}

DaemonControl::RunState DaemonControl::runStateFromPrint(std::optional<int> exitStatus,
                                                         std::span<const std::uint8_t> output) {
    // An absent status compares unequal to 0 and also reads as notLoaded.
    if (exitStatus != 0) {
        return RunState::notLoaded;
    }
    std::string_view text(reinterpret_cast<const char*>(output.data()), output.size());
    // Output that is not valid UTF-8 counts as loaded, not running, even when its bytes hold the
    // phrase.
    if (platform::isValidUtf8(text) && text.find("state = running") != std::string_view::npos) {
        return RunState::running;
    }
    return RunState::loaded;
}

std::string DaemonControl::friendlyMessage(std::string_view message) {
    const std::string lowered = platform::toLower(message);
    auto contains = [](std::string_view text, std::string_view part) { return text.find(part) != text.npos; };
    // The checks run in order and the first match wins. A text holding both "eio" and "permission
    // denied" therefore gives the already-loaded message.
    if (contains(lowered, "input/output error") || contains(lowered, "eio") || contains(message, ": 5")) {
        return "Daemon may already be loaded. Try Stop, then Start again.";
    }
    if (contains(lowered, "could not find specified service") || contains(lowered, "no such file")) {
        return "Plist not found. Try reinstalling Storage Server.";
    }
    if (contains(lowered, "permission denied")) {
        return "Need administrator password to control the daemon.";
    }
    if (contains(lowered, "operation now in progress")) {
        return "Daemon is busy. Wait a moment and try again.";
    }
    // A text matching none of the checks passes through unchanged.
    return std::string(message);
}

std::string_view toString(DaemonControl::Action action) {
    switch (action) {
    case DaemonControl::Action::stop:
        return "stop";
    case DaemonControl::Action::start:
        return "start";
    }
    return "";
}

std::string_view toString(DaemonControl::RunState state) {
    switch (state) {
    case DaemonControl::RunState::running:
        return "running";
    case DaemonControl::RunState::loaded:
        return "loaded";
    case DaemonControl::RunState::notLoaded:
        return "notLoaded";
    }
    return "";
}

} // namespace nvr
