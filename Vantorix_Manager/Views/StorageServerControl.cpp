/*
 * Decides each control button's enabled state from a table of disabling rules, hides a cancelled
 * action's error from the red line, and hands over the uninstaller before marking the uninstall as
 * running.
 */
#include "Vantorix_Manager/Views/StorageServerControl.hpp"

#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include <array>

namespace manager::storage_server_control {

namespace {

using RunState = nvr::DaemonControl::RunState;

// A button paired with the test that disables it.
struct Rule {
    Button button;
    bool (*disabledWhen)(const ControlState&);
};

// When each button is disabled. A running start or stop holds every button it could collide with.
constexpr std::array<Rule, 4> rules{{
    {Button::uninstall, [](const ControlState& s) { return !s.isInstalled || s.isUninstallingSS || s.actionRunning; }},
    {Button::start,
     [](const ControlState& s) { return s.isUninstallingSS || s.rawState == RunState::running || s.actionRunning; }},
    {Button::stop,
     [](const ControlState& s) { return s.isUninstallingSS || s.rawState != RunState::running || s.actionRunning; }},
    {Button::fullDiskAccess, [](const ControlState&) { return false; }},
}};

} // namespace

// A button without a rule is disabled. Full Disk Access has a rule that is always false, so it is
// always enabled. For example, with the daemon running and no action under way, Start is disabled
// and Stop is enabled.
bool isEnabled(Button button, const ControlState& state) {
    for (const auto& rule : rules) {
        if (rule.button == button) {
            return !rule.disabledWhen(state);
        }
    }
    return false;
}

std::optional<std::string> errorLine(const std::optional<std::string>& actionError) {
    // Only the exact text is hidden; "Canceled." with a period would still show.
    if (!actionError || *actionError == canceledText) {
        return std::nullopt;
    }
    return actionError;
}

bool confirmUninstall(const std::function<void()>& markUninstalling, platform::desktop::UrlOpener& opener) {
    // `markUninstalling` is called only after the open succeeds, and an empty function is skipped.
    if (!openAppResource(uninstallerResource, opener)) {
        return false;
    }
    if (markUninstalling) {
        markUninstalling();
    }
    return true;
}

} // namespace manager::storage_server_control
