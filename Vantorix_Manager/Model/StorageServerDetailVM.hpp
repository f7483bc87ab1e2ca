#pragma once

// The state behind the detail screen of one Storage Server entry, on the main thread: what launchd says about
// the local daemon's job, when it was last seen running, what Bonjour says about it, the last status document,
// the flags of the screen's dialogs and the text of the last failure; and the work that keeps it current (the
// launchd refresh with the uninstall sweep, the three loops that run while the screen is shown, the per-disk
// recording switch and the daemon's start and stop).
//
// A detail view makes one view model per entry and, while it is shown, runs runWhileShown(env) in one task
// (platform::spawn on the main thread's executor) that it cancels when it goes away. Every operation runs on
// the main thread; each coroutine checks after every suspension that the view model still exists, so a view
// may drop the view model and its task in either order.

#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DiskInfo.hpp"
#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrNet/Service/TestClock.hpp"
#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "NvrStorageDaemon/DaemonControl.hpp"
#include "NvrStorageDaemon/DaemonEndpoint.hpp"
#include "NvrStorageDaemon/StorageServerDescriptor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Time/Date.hpp"
#include "Vantorix_Manager/Model/DaemonStatusProbe.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace manager {

class ManagerCredentialStore;

class StorageServerDetailVM : public QObject {
    Q_OBJECT

public:
    // The one-line status of the screen's status box.
    struct StatusDisplay {
        // The views map these to colours: secondary is the style's secondary text colour.
        enum class Tint { secondary, green, orange, yellow };

        std::string headline;
        std::string detail;
        std::string iconName; // a symbol name ("checkmark.circle.fill"); the views map it to an icon
        Tint tint = Tint::secondary;

        bool operator==(const StatusDisplay&) const = default;
    };

    // How long after the last sighting a job still counts as running, and how long it counts as just started.
    static constexpr double recentlyRunningSeconds = 10;
    static constexpr double justStartedSeconds = 4;
    static constexpr std::chrono::seconds refreshInterval{2};
    static constexpr std::chrono::seconds pollInterval{5};

    // What the view model works with; production() is the running system.
    struct Dependencies {
        nvr::DaemonControl::Configuration daemonControl;
        // The waits of the loops.
        std::shared_ptr<nvr::TestClock> clock;
        // The wall clock of the running dates and of statusDisplay.
        std::function<platform::Date()> now;
        // The short-lived status client, used while the environment has none. May throw.
        std::function<std::shared_ptr<nvr::OldHttpService>(nvr::OldHttpService::Settings)> makeStatusService;
        // Where the stored connection bundle is deleted after an uninstall.
        const ManagerCredentialStore* credentialStore = nullptr;
        // Where the view model's own tasks run: the main thread's executor.
        asio::any_io_executor mainExecutor;

        static Dependencies production();
    };

    StorageServerDetailVM(nvr::StorageServerDescriptor descriptor, DaemonStatusProbe probe,
                          Dependencies dependencies = Dependencies::production(), QObject* parent = nullptr);
    ~StorageServerDetailVM() override;

    // ---- Fields ----
    const nvr::StorageServerDescriptor& descriptor() const { return descriptor_; }
    nvr::DaemonEndpoint& endpoint() { return *endpoint_; }
    const nvr::DaemonEndpoint& endpoint() const { return *endpoint_; }
    const DaemonStatusProbe& probe() const { return probe_; }
    const std::optional<std::string>& bonjourName() const { return bonjourName_; }
    const std::optional<nvr::DaemonStatus>& serverStatus() const { return serverStatus_; }
    nvr::DaemonControl::RunState rawState() const { return rawState_; }
    const std::optional<platform::Date>& firstSeenRunning() const { return firstSeenRunning_; }
    const std::optional<platform::Date>& lastSeenRunning() const { return lastSeenRunning_; }
    bool everSeenBonjour() const { return everSeenBonjour_; }
    bool showFDAGuidance() const { return showFDAGuidance_; }
    const std::optional<std::string>& actionError() const { return actionError_; }
    bool confirmSSUninstallVisible() const { return confirmSSUninstallVisible_; }
    bool isUninstallingSS() const { return isUninstallingSS_; }
    const std::optional<nvr::ConnectionBundle>& ownBundle() const { return ownBundle_; }
    // Not owned: the environment is the window's and outlives every detail view. Null until handed over.
    ManagerEnvironment* managerEnv() const { return managerEnv_.data(); }
    bool lastInstalledSnapshot() const { return lastInstalledSnapshot_; }
    bool startupLogged() const { return startupLogged_; }
    // While a start or stop runs (its password dialog may be open): the control section offers neither then.
    bool isPerformingDaemonAction() const { return isPerformingDaemonAction_; }

    // Texts, Booleans, dates and the run state notify only when they change; the status, the bundle and the
    // environment on every set.
    void setBonjourName(std::optional<std::string> name);
    void setServerStatus(std::optional<nvr::DaemonStatus> status);
    void setRawState(nvr::DaemonControl::RunState state);
    void setFirstSeenRunning(std::optional<platform::Date> date);
    void setLastSeenRunning(std::optional<platform::Date> date);
    void setEverSeenBonjour(bool seen);
    void setShowFDAGuidance(bool show);
    void setActionError(std::optional<std::string> error);
    void setConfirmSSUninstallVisible(bool visible);
    void setIsUninstallingSS(bool uninstalling);
    void setOwnBundle(std::optional<nvr::ConnectionBundle> bundle);
    void setManagerEnv(ManagerEnvironment* env);
    void setLastInstalledSnapshot(bool installed);
    void setStartupLogged(bool logged);

    // ---- Derived values ----
    // Whether the environment holds a client of the local daemon: the disk list offers its switch only then.
    bool canToggle() const;
    // The disks of the last status; empty without a status or a disk list.
    std::vector<nvr::DiskInfo> disks() const;
    // Computed on every read: it looks at the wall clock and whether the daemon is installed.
    StatusDisplay statusDisplay() const;

    // ---- Work ----
    // Whether the daemon is installed (checked at once), the uninstall sweep, then the launchd run state, read
    // off the main thread, and the running dates. Never fails; cancelling the caller stops the launchctl read.
    asio::awaitable<void> refreshLocal();
    // refreshLocal every 2 s until cancelled.
    asio::awaitable<void> refreshLoop();
    // Follows this view model's Bonjour stream: the advertised name, the live port (handed to `env` too) and,
    // when the daemon is lost, the status cleared. Ends when cancelled.
    asio::awaitable<void> listenBonjour(ManagerEnvironment* env);
    // Every 5 s (the first time after 5 s) the daemon's status, through the environment's client or a
    // short-lived one pinned to the entry's bundle; no request while Bonjour reports no live port. Ends when
    // cancelled.
    asio::awaitable<void> pollDaemonStatus();
    // Switches recording on one disk, then reads the status again. Throws DaemonClientError::server(0, ...)
    // without a daemon client, NVRError::operationNotAllowed("Full Disk Access required") when the daemon
    // refuses (showFDAGuidance goes up), and any other NVRError as it came (actionError takes its text).
    asio::awaitable<void> toggleDiskRecording(std::string diskID, bool isRecording);
    // Starts or stops the daemon's jobs with administrator rights: actionError becomes the outcome's text
    // (none on success, "Canceled" when the password dialog was dismissed), then refreshLocal. Does nothing
    // while another action runs.
    asio::awaitable<void> performDaemonAction(nvr::DaemonControl::Action action);
    // What a detail view does each time it is shown: hands over the environment, refreshes once, then runs
    // refreshLoop, listenBonjour(env) and pollDaemonStatus side by side until cancelled.
    asio::awaitable<void> runWhileShown(ManagerEnvironment* env);

    // The short-lived status client's settings for `port`: the entry's host over HTTPS, marked as the daemon,
    // pinned to the bundle's certificate when it has one. Throws NVRError::invalidURL for a port outside the
    // signed 32-bit range.
    nvr::OldHttpService::Settings statusServiceSettings(std::int64_t port) const;

signals:
    void bonjourNameChanged();
    void serverStatusChanged();
    void rawStateChanged();
    void firstSeenRunningChanged();
    void lastSeenRunningChanged();
    void everSeenBonjourChanged();
    void showFDAGuidanceChanged();
    void actionErrorChanged();
    void confirmSSUninstallVisibleChanged();
    void isUninstallingSSChanged();
    void ownBundleChanged();
    void managerEnvChanged();
    void lastInstalledSnapshotChanged();
    void startupLoggedChanged();
    void isPerformingDaemonActionChanged();
    // Derived: the environment was handed over or its daemon client changed.
    void canToggleChanged();

private:
    using Alive = std::weak_ptr<StorageServerDetailVM*>;

    void setIsPerformingDaemonAction(bool performing);
    void applyBonjourState(const DaemonDiscoveryState& state, ManagerEnvironment* env);
    asio::awaitable<void> pollOnce(Alive alive);
    std::string statusFailureMessage(const std::string& debugDescription) const;
    Alive alive() const { return self_; }

    Dependencies dependencies_;
    nvr::StorageServerDescriptor descriptor_;
    // Shared with the live-address updates in flight, which may finish after the view model is gone.
    std::shared_ptr<nvr::DaemonEndpoint> endpoint_;
    std::optional<std::string> bonjourName_;
    std::optional<nvr::DaemonStatus> serverStatus_;
    nvr::DaemonControl::RunState rawState_ = nvr::DaemonControl::RunState::notLoaded;
    std::optional<platform::Date> firstSeenRunning_;
    std::optional<platform::Date> lastSeenRunning_;
    bool everSeenBonjour_ = false;
    bool showFDAGuidance_ = false;
    std::optional<std::string> actionError_;
    bool confirmSSUninstallVisible_ = false;
    bool isUninstallingSS_ = false;
    DaemonStatusProbe probe_;
    std::optional<nvr::ConnectionBundle> ownBundle_;
    QPointer<ManagerEnvironment> managerEnv_;
    QMetaObject::Connection managerEnvConnection_;
    bool lastInstalledSnapshot_ = false;
    bool startupLogged_ = false;
    bool isPerformingDaemonAction_ = false;
    std::list<platform::TaskHandle> tasks_;
    // Seen by every coroutine of the view model after each suspension.
    std::shared_ptr<StorageServerDetailVM*> self_;
};

// The list's own state object: nothing in the Manager keeps state for the list beyond the environment.
class StorageServerListVM : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
};

} // namespace manager
