/*
 * Holds the state a Storage Server's detail view shows and derives its status line from it. The
 * constructor snapshots whether the daemon is installed, then builds a DaemonEndpoint from the
 * descriptor and keeps its bundle as ownBundle_. The endpoint's onChange copies the endpoint's
 * bundle back through the pointer held in self_. Most setters emit only on change. statusDisplay
 * picks one of five states from installation, run state, Bonjour name and the seen-running dates.
 * statusServiceSettings turns the host and a port into client settings pinned to ownBundle_'s
 * certificate.
 */
#include "Vantorix_Manager/Model/StorageServerDetailVM.hpp"

#include "NvrAPI/NVRError.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include <limits>

namespace manager {

using nvr::DaemonControl;
using RunState = nvr::DaemonControl::RunState;
using Tint = StorageServerDetailVM::StatusDisplay::Tint;

StorageServerDetailVM::Dependencies StorageServerDetailVM::Dependencies::production() {
    Dependencies dependencies;
    dependencies.clock = std::make_shared<nvr::SystemTestClock>();
    dependencies.now = [] { return platform::Date::now(); };
    dependencies.makeStatusService = [](nvr::OldHttpService::Settings settings) {
        return nvr::OldHttpService::make(std::move(settings));
    };
    dependencies.credentialStore = &ManagerCredentialStore::shared();
    dependencies.mainExecutor = platform::MainThread::executor();
    return dependencies;
}

StorageServerDetailVM::StorageServerDetailVM(nvr::StorageServerDescriptor descriptor, DaemonStatusProbe probe,
                                             Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), descriptor_(std::move(descriptor)),
      probe_(std::move(probe)), self_(std::make_shared<StorageServerDetailVM*>(this)) {
    // Taken once here and changed only through setLastInstalledSnapshot. statusDisplay instead
    // asks DaemonControl afresh on every call.
    lastInstalledSnapshot_ = DaemonControl::isInstalled(dependencies_.daemonControl);
    const auto& bundle = descriptor_.bundle;
    // Without a bundle, the host is passed in place of the bundle's daemonUUID.
    endpoint_ = std::make_shared<nvr::DaemonEndpoint>(descriptor_.host, descriptor_.port,
                                                      bundle ? bundle->daemonUUID : descriptor_.host, bundle);
    ownBundle_ = bundle;
    // The callback locks what alive() returns and does nothing when that fails. The destructor
    // also clears the callback.
    endpoint_->onChange = [alive = alive()] {
        if (auto self = alive.lock())
            (*self)->setOwnBundle((*self)->endpoint_->bundle());
    };
}

StorageServerDetailVM::~StorageServerDetailVM() {
    // self_ is reset and the callback cleared first. The environment connection is then cut, so a
    // later daemonNVRServiceChanged no longer reaches this object.
    self_.reset();
    endpoint_->onChange = nullptr;
    QObject::disconnect(managerEnvConnection_);
}

void StorageServerDetailVM::setBonjourName(std::optional<std::string> name) {
    if (bonjourName_ == name)
        return;
    bonjourName_ = std::move(name);
    emit bonjourNameChanged();
}

void StorageServerDetailVM::setServerStatus(std::optional<nvr::DaemonStatus> status) {
    // No equality check here: every call emits, even with an equal status.
    serverStatus_ = std::move(status);
    emit serverStatusChanged();
}

void StorageServerDetailVM::setRawState(RunState state) {
    if (rawState_ == state)
        return;
    rawState_ = state;
    emit rawStateChanged();
}

void StorageServerDetailVM::setFirstSeenRunning(std::optional<platform::Date> date) {
    if (firstSeenRunning_ == date)
        return;
    firstSeenRunning_ = date;
    emit firstSeenRunningChanged();
}

void StorageServerDetailVM::setLastSeenRunning(std::optional<platform::Date> date) {
    if (lastSeenRunning_ == date)
        return;
    lastSeenRunning_ = date;
    emit lastSeenRunningChanged();
}

void StorageServerDetailVM::setEverSeenBonjour(bool seen) {
    if (everSeenBonjour_ == seen)
        return;
    everSeenBonjour_ = seen;
    emit everSeenBonjourChanged();
}

void StorageServerDetailVM::setShowFDAGuidance(bool show) {
    if (showFDAGuidance_ == show)
        return;
    showFDAGuidance_ = show;
    emit showFDAGuidanceChanged();
}

void StorageServerDetailVM::setActionError(std::optional<std::string> error) {
    if (actionError_ == error)
        return;
    actionError_ = std::move(error);
    emit actionErrorChanged();
}

void StorageServerDetailVM::setConfirmSSUninstallVisible(bool visible) {
    if (confirmSSUninstallVisible_ == visible)
        return;
    confirmSSUninstallVisible_ = visible;
    emit confirmSSUninstallVisibleChanged();
}

void StorageServerDetailVM::setIsUninstallingSS(bool uninstalling) {
    if (isUninstallingSS_ == uninstalling)
        return;
    isUninstallingSS_ = uninstalling;
    emit isUninstallingSSChanged();
}

void StorageServerDetailVM::setOwnBundle(std::optional<nvr::ConnectionBundle> bundle) {
    // Like setServerStatus, this emits on every call.
    ownBundle_ = std::move(bundle);
    emit ownBundleChanged();
}

void StorageServerDetailVM::setManagerEnv(ManagerEnvironment* env) {
    // The previous environment's connection is dropped first, so only the current one drives
    // canToggleChanged.
    QObject::disconnect(managerEnvConnection_);
    managerEnv_ = env;
    if (env)
        managerEnvConnection_ =
            connect(env, &ManagerEnvironment::daemonNVRServiceChanged, this, &StorageServerDetailVM::canToggleChanged);
    emit managerEnvChanged();
    // Emitted on every call, because canToggle depends on which environment is set.
    emit canToggleChanged();
}

void StorageServerDetailVM::setLastInstalledSnapshot(bool installed) {
    if (lastInstalledSnapshot_ == installed)
        return;
    lastInstalledSnapshot_ = installed;
    emit lastInstalledSnapshotChanged();
}

void StorageServerDetailVM::setStartupLogged(bool logged) {
    if (startupLogged_ == logged)
        return;
    startupLogged_ = logged;
    emit startupLoggedChanged();
}

void StorageServerDetailVM::setIsPerformingDaemonAction(bool performing) {
    if (isPerformingDaemonAction_ == performing)
        return;
    isPerformingDaemonAction_ = performing;
    emit isPerformingDaemonActionChanged();
}

bool StorageServerDetailVM::canToggle() const {
    // True only while an environment is set and it currently holds a daemon client.
    return managerEnv_ && managerEnv_->daemonNVRService() != nullptr;
}

std::vector<nvr::DiskInfo> StorageServerDetailVM::disks() const {
    // No status, or a status without a disk list, gives an empty vector; otherwise the list is
    // returned by copy.
    if (!serverStatus_ || !serverStatus_->disks)
        return {};
    return *serverStatus_->disks;
}

StorageServerDetailVM::StatusDisplay StorageServerDetailVM::statusDisplay() const {
    const platform::Date now = dependencies_.now();
    // recentlyRunning needs a last sighting no more than recentlyRunningSeconds before now.
    // justStarted holds when there is no first sighting, or the first one is less than
    // justStartedSeconds old.
    const bool recentlyRunning = lastSeenRunning_ && now - *lastSeenRunning_ <= recentlyRunningSeconds;
    // A missing firstSeenRunning_ counts as just started, so the not-advertising warning cannot
    // appear before the daemon has first been seen running.
    const bool justStarted = !firstSeenRunning_ || now - *firstSeenRunning_ < justStartedSeconds;

    // Checked first, so not being installed wins over any stale run state or Bonjour name.
    if (!DaemonControl::isInstalled(dependencies_.daemonControl))
        return {"Storage Server is not installed", "Click Install Storage Server above to get started.", "circle.slash",
                Tint::secondary};
    // Running with a Bonjour name is the healthy case; running without a name falls through to the
    // checks below.
    if (rawState_ == RunState::running && bonjourName_)
        return {"Storage Server is running", "Advertised on the network as \u201C" + *bonjourName_ + "\u201D.",
                "checkmark.circle.fill", Tint::green};
    // Recently running, past the start window and never seen on Bonjour gives the warning. For
    // example: last seen running a moment ago, first seen long before, and everSeenBonjour_ still
    // false.
    if (recentlyRunning && !justStarted && !everSeenBonjour_)
        return {"Storage Server is running but not advertising",
                "Most common cause: Full Disk Access is not granted. Click the button above.",
                "exclamationmark.triangle.fill", Tint::orange};
    // Anything running or recently running that matched none of the above reads as starting, for
    // example running without a name during the start window.
    if (recentlyRunning || rawState_ == RunState::running)
        return {"Storage Server is starting", "Waiting for the daemon to come fully online.", "circle.dotted",
                Tint::yellow};
    // Installed, neither running nor recently running.
    return {"Storage Server is stopped", "Click Start to launch the daemon.", "pause.circle", Tint::secondary};
}

nvr::OldHttpService::Settings StorageServerDetailVM::statusServiceSettings(std::int64_t port) const {
    // The same int32 range guard as the environment's, but this one throws NVRError::invalidURL
    // built from the URL the host and port would form.
    if (port < std::numeric_limits<std::int32_t>::min() || port > std::numeric_limits<std::int32_t>::max())
        throw nvr::NVRError::invalidURL("https://" + nvr::ConnectionBundle::formatAddress(descriptor_.host, port) +
                                        "/vtnvr");
    nvr::OldHttpService::Settings settings;
    settings.nvrId = 0;
    // Addresses the descriptor's host rather than loopback, with an empty name.
    settings.address = descriptor_.host;
    settings.port = static_cast<std::int32_t>(port);
    settings.name = "";
    settings.useHTTPS = true;
    settings.isDaemonProcess = true;
    // Without ownBundle_ no certificate is pinned.
    if (ownBundle_)
        settings.pinnedCertificate = ownBundle_->tlsCertificate;
    settings.clock = std::make_shared<nvr::SystemTestClock>();
    settings.eventLoopGroup = &platform::EventLoopGroup::shared();
    return settings;
}

} // namespace manager
