#pragma once

// The rules of the Storage Server control section that do not depend on how it is drawn: its fixed texts,
// when each button is enabled, what the error line shows, and the uninstall step.

#include "NvrStorageDaemon/DaemonControl.hpp"
#include "Platform/Desktop/UrlOpener.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace manager::storage_server_control {

inline constexpr std::string_view sectionTitle = "Storage Server";
inline constexpr std::string_view helpTooltip = "Installers & Daemon Help";
inline constexpr std::string_view helpAnchor = "daemon";
inline constexpr std::string_view description =
    "Storage Server keeps round-the-clock camera recordings on an external drive instead of your Mac's internal "
    "disk. Your system SSD stays free of continuous write activity, and you can swap or expand storage as your "
    "archive grows.";
inline constexpr std::string_view uninstallTitle = "Uninstall";
inline constexpr std::string_view startTooltip = "Start Storage Server";
inline constexpr std::string_view stopTooltip = "Stop Storage Server";
inline constexpr std::string_view fullDiskAccessTitle = "Full Disk Access\u2026";
inline constexpr std::string_view cancelTitle = "Cancel";
inline constexpr std::string_view confirmationTitle = "Uninstall Storage Server?";
inline constexpr std::string_view confirmationMessage =
    "This will open the Storage Server Uninstaller. It will:\n"
    "\u2022 Remove the Storage Server daemon and its launchd job\n"
    "\u2022 Remove this Mac's daemon connection bundle from iCloud Keychain (your other Macs and iPhones will stop "
    "showing this Storage Server within a few minutes \u2014 this is intended)\n"
    "\n"
    "It will NOT touch:\n"
    "\u2022 Recordings on connected disks\n"
    "\n"
    "You will be prompted for an administrator password.";
inline constexpr std::string_view uninstallerResource = "Storage Server Uninstaller.pkg";
// The result of a start or stop that the user dismissed: kept as the action's error, never in the red line.
inline constexpr std::string_view canceledText = "Canceled";

enum class Button { uninstall, start, stop, fullDiskAccess };

// What the buttons depend on.
struct ControlState {
    bool isInstalled = false;      // the daemon's launchd plist is there
    bool isUninstallingSS = false; // the uninstaller has been handed over
    nvr::DaemonControl::RunState rawState = nvr::DaemonControl::RunState::notLoaded;
    bool actionRunning = false; // a start or stop is under way
};

bool isEnabled(Button button, const ControlState& state);

// The red line under the buttons: the action's error, unless there is none or it is exactly "Canceled".
std::optional<std::string> errorLine(const std::optional<std::string>& actionError);

// Opens the uninstaller shipped beside the program and, only once it has been handed over, marks the
// uninstall as running (which disables the buttons until the plist is gone). False when there was nothing
// to open; the mark then stays as it was.
bool confirmUninstall(const std::function<void()>& markUninstalling,
                      platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener());

} // namespace manager::storage_server_control
