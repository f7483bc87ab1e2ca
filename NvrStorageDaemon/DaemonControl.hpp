#pragma once

// Starts and stops the Storage Server daemon's two launchd jobs (the daemon and its watchdog) with
// administrator rights, and tells whether the daemon is installed and whether launchd runs it.
//
// Starting and stopping run the action's whole command line through the administrator shell (pkexec, whose
// dialog asks for the password; directly when already root). The run state is read by running launchctl
// directly, without rights.

#include "Platform/Async/Asio.hpp"
#include "Platform/Launchd/AdministratorShell.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nvr {

// Where the tools and files are for DaemonControl; the defaults are the installed system's.
struct DaemonControlConfiguration {
    std::string launchctlPath = "/bin/launchctl";
    std::string mainPlistPath = "/Library/LaunchDaemons/com.vantorix.fennrec.5.plist";
    platform::launchd::AdministratorShell::Options administratorShell;
};

struct DaemonControl {
    static constexpr std::string_view mainLabel = "com.vantorix.fennrec.5";
    static constexpr std::string_view watchdogLabel = "com.vantorix.fennrec.dog.5";
    static constexpr std::string_view mainPlist = "/Library/LaunchDaemons/com.vantorix.fennrec.5.plist";
    // The watchdog's file name has no ".5".
    static constexpr std::string_view watchdogPlist = "/Library/LaunchDaemons/com.vantorix.fennrec.dog.plist";
    static constexpr std::string_view defaultLaunchctlPath = "/bin/launchctl";

    enum class Action { stop, start };
    enum class RunState { running, loaded, notLoaded };

    using Configuration = DaemonControlConfiguration;

    // The action's whole command line as one text. `start` boots out the watchdog and then the daemon
    // (errors ignored), bootstraps the daemon's plist and, only when that worked, the watchdog's; `stop` boots
    // out both and always ends with success.
    static std::string shellCommand(Action action, const Configuration& configuration = {});

    // Performs the action. Nothing means success; a text is the message for the user ("Canceled" when the
    // password dialog was dismissed). Blocks while the dialog is open and the commands run.
    static std::optional<std::string> run(Action action, const Configuration& configuration = {});
    // The same off the caller's thread; cancelling the awaiting task kills pkexec.
    static asio::awaitable<std::optional<std::string>> runAsync(Action action, Configuration configuration = {});

    // Whether a file exists at the main plist's path.
    static bool isInstalled(const Configuration& configuration = {});

    // Runs "launchctl print system/<mainLabel>"; every failure (no launchctl, a status other than 0) reads
    // as notLoaded.
    static RunState runState(const Configuration& configuration = {});
    static asio::awaitable<RunState> runStateAsync(Configuration configuration = {});

    // The run state that launchctl print's outcome shows: running when the output is UTF-8 and holds
    // "state = running", loaded otherwise; notLoaded for a status other than 0.
    static RunState runStateFromPrint(std::optional<int> exitStatus, std::span<const std::uint8_t> output);

    // Turns an error text of the commands into the user's text.
    static std::string friendlyMessage(std::string_view message);
};

std::string_view toString(DaemonControl::Action action);
std::string_view toString(DaemonControl::RunState state);

} // namespace nvr
