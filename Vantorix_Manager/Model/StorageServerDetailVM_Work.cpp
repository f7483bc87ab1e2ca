// The work of the detail view model: the launchd refresh with the uninstall sweep, the three loops of a shown
// detail screen, the disk-recording switch and the daemon's start and stop.

#include "Vantorix_Manager/Model/StorageServerDetailVM.hpp"

#include "NvrAPI/NVRError.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrStorageDaemon/DaemonClientError.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

namespace manager {

using nvr::DaemonControl;
using RunState = nvr::DaemonControl::RunState;

namespace {

const nvr::Logger& log() {
    static const nvr::Logger logger = nvr::Logger::manager("ssDetail");
    return logger;
}

const std::string notRegistered = "Manager has not registered with the daemon yet.";

// Counts any kind of cancellation, not only a terminal one, so each loop stops at the first
// cancellation it sees.
bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

// Its own task, so the endpoint (kept alive here) may finish the update after the view model is gone.
asio::awaitable<void> adoptLiveAddress(std::shared_ptr<nvr::DaemonEndpoint> endpoint, std::string host,
                                       std::int64_t port, std::weak_ptr<StorageServerDetailVM*> alive) {
    // Checked once, before the update begins; an update that has begun runs to its end even if the
    // view model goes away meanwhile.
    if (alive.expired())
        co_return;
    co_await endpoint->updateLiveAddress(std::move(host), port);
}

} // namespace

asio::awaitable<void> StorageServerDetailVM::refreshLocal() {
    auto alive = this->alive();
    const auto configuration = dependencies_.daemonControl;
    // Read before the first suspension, so the uninstall sweep below compares this call's answer
    // with the previous call's snapshot.
    const bool installed = DaemonControl::isInstalled(configuration);

    // The plist was there at the previous check and is gone now, after the user opened the uninstaller.
    if (lastInstalledSnapshot_ && !installed && isUninstallingSS_) {
        if (ownBundle_ && dependencies_.credentialStore)
            dependencies_.credentialStore->remove();
        log().w("Storage Server uninstall complete; swept local Keychain (uuid=" +
                (ownBundle_ ? ownBundle_->daemonUUID : std::string("nil")) + ")");
        // Clearing the flag makes the sweep run once per uninstall, even though later refreshes
        // also find the plist missing.
        setIsUninstallingSS(false);
    }
    // Stored on every call: the sweep needs installed=true on one refresh and installed=false on
    // the next, with the uninstall flag up.
    setLastInstalledSnapshot(installed);

    // Without the plist, launchctl is not asked and rawState keeps its last value; only the
    // running dates are cleared.
    if (!installed) {
        setFirstSeenRunning(std::nullopt);
        setLastSeenRunning(std::nullopt);
        co_return;
    }
    const RunState state = co_await DaemonControl::runStateAsync(configuration);
    // The launchctl read suspends this coroutine, and the view model may have been dropped during
    // it; no member is touched after that.
    if (alive.expired())
        co_return;
    const platform::Date now = dependencies_.now();
    setRawState(state);
    // Example: running at t=100 sets both dates to 100; running at 102 keeps first=100 and sets
    // last=102; not running at 112 keeps both (10 is not more than 10), and at 113 clears both.
    if (state == RunState::running) {
        if (!firstSeenRunning_)
            setFirstSeenRunning(now);
        setLastSeenRunning(now);
    } else if (lastSeenRunning_ && now - *lastSeenRunning_ > recentlyRunningSeconds) {
        setFirstSeenRunning(std::nullopt);
        setLastSeenRunning(std::nullopt);
    }
}

asio::awaitable<void> StorageServerDetailVM::refreshLoop() {
    auto alive = this->alive();
    auto clock = dependencies_.clock;
    for (;;) {
        // Checked before sleeping, so a cancelled task does not wait out another 2 s interval
        // first.
        if (isCancelled(co_await asio::this_coro::cancellation_state))
            co_return;
        co_await clock->sleep(refreshInterval);
        // A wait ended by cancellation ends the loop here, without one more refresh.
        if (alive.expired() || isCancelled(co_await asio::this_coro::cancellation_state))
            co_return;
        co_await refreshLocal();
        if (alive.expired())
            co_return;
    }
}

asio::awaitable<void> StorageServerDetailVM::listenBonjour(ManagerEnvironment* env) {
    auto alive = this->alive();
    // A guarded pointer: if the environment is destroyed while Bonjour is followed,
    // applyBonjourState gets null and skips the port hand-over.
    QPointer<ManagerEnvironment> environment(env);
    // The stream, and with it the probe's scanner, ends with this frame.
    auto states = probe_.states();
    for (;;) {
        auto state = co_await states.next();
        // An empty state means the stream has ended, which also ends this loop.
        if (!state || alive.expired())
            co_return;
        applyBonjourState(*state, environment.data());
    }
}

void StorageServerDetailVM::applyBonjourState(const DaemonDiscoveryState& state, ManagerEnvironment* env) {
    // Any kind other than running is handled as the daemon being lost.
    if (state.kind == DaemonDiscoveryState::Kind::running) {
        setBonjourName(state.name);
        setEverSeenBonjour(true);
        if (env)
            env->adoptBonjourPort(state.port);
        // Finished updates are dropped before a new one is added, so the list holds only the
        // updates still in flight.
        tasks_.remove_if([](const platform::TaskHandle& task) { return task.isDone(); });
        // Every running state starts a fresh update with the endpoint's current host and the
        // advertised port.
        tasks_.push_back(platform::spawn(dependencies_.mainExecutor,
                                         adoptLiveAddress(endpoint_, endpoint_->host(), state.port, alive())));
        log().w("Bonjour: " + state.name + " @ port " + std::to_string(state.port));
        return;
    }
    setBonjourName(std::nullopt);
    // With the live port cleared, pollOnce sends no request and clears the status instead.
    endpoint_->clearLivePortAfterProbeFailure();
    setServerStatus(std::nullopt);
    log().w("Bonjour: not detected");
}

asio::awaitable<void> StorageServerDetailVM::pollDaemonStatus() {
    auto alive = this->alive();
    auto clock = dependencies_.clock;
    for (;;) {
        if (isCancelled(co_await asio::this_coro::cancellation_state))
            co_return;
        // The flag is a member, so the startup line is written once per view model, not once per
        // showing.
        if (!startupLogged_) {
            setStartupLogged(true);
            log().w(std::string("startup: installed=") +
                    (DaemonControl::isInstalled(dependencies_.daemonControl) ? "true" : "false") +
                    " bundlePresent=" + (descriptor_.bundle ? "true" : "false") + " host=" + descriptor_.host);
        }
        co_await clock->sleep(pollInterval);
        // A wait ended by cancellation ends the loop here, without one more fetch.
        if (alive.expired() || isCancelled(co_await asio::this_coro::cancellation_state))
            co_return;
        co_await pollOnce(alive);
        if (alive.expired())
            co_return;
    }
}

std::string StorageServerDetailVM::statusFailureMessage(const std::string& debugDescription) const {
    return "/v1/status @ " + descriptor_.host + ":" + std::to_string(endpoint_->effectivePort()) +
           " failed: " + debugDescription;
}

asio::awaitable<void> StorageServerDetailVM::pollOnce(Alive alive) {
    auto endpoint = endpoint_;
    // Taken before any suspension so that stillCurrent can compare it with the port once the reply
    // is in.
    const auto livePort = endpoint->livePort();
    if (!livePort) {
        setServerStatus(std::nullopt);
        co_return;
    }
    // A reply that comes back after Bonjour lost the daemon, or moved it, describes nothing shown any more.
    auto stillCurrent = [&] { return !alive.expired() && endpoint->livePort() == livePort; };

    // The environment's client is preferred; a short-lived client is made only when the
    // environment has none or is gone.
    std::shared_ptr<nvr::OldHttpService> service = managerEnv_ ? managerEnv_->daemonNVRService() : nullptr;
    const bool temporary = !service;
    if (temporary) {
        try {
            // Failures to build the settings or the client are logged and skip this poll, leaving
            // the shown status as it was.
            service = dependencies_.makeStatusService(statusServiceSettings(endpoint->effectivePort()));
        } catch (const nvr::DisplayableError& error) {
            log().w(statusFailureMessage(error.debugDescription()));
            co_return;
        } catch (const std::exception& error) {
            log().w(statusFailureMessage(error.what()));
            co_return;
        }
    }

    std::optional<nvr::DaemonStatus> status;
    std::optional<std::string> failure;
    // The failure is kept outside the handler because the check below suspends, and co_await is
    // not allowed inside a catch handler.
    try {
        status = co_await service->getStatus();
    } catch (const nvr::DisplayableError& error) {
        failure = error.debugDescription();
    }
    // On failure the previous status stays on screen; the log line is skipped once the view model
    // is gone or the poll is cancelled.
    if (failure) {
        // A temporary client is dropped without a shutdown: its last reference shuts its clients down.
        if (!alive.expired() && !isCancelled(co_await asio::this_coro::cancellation_state))
            log().w(statusFailureMessage(*failure));
        co_return;
    }
    // A stale reply is discarded, but a temporary client is still shut down below.
    if (stillCurrent())
        setServerStatus(std::move(status));
    if (temporary)
        co_await service->shutdown();
}

asio::awaitable<void> StorageServerDetailVM::toggleDiskRecording(std::string diskID, bool isRecording) {
    auto alive = this->alive();
    // One client for both requests, even if the environment replaces its client meanwhile.
    std::shared_ptr<nvr::OldHttpService> service = managerEnv_ ? managerEnv_->daemonNVRService() : nullptr;
    if (!service) {
        log().e("toggleDiskRecording: " + notRegistered);
        setActionError(notRegistered);
        // The error text is set before throwing, so the screen shows it and the caller still gets
        // the failure.
        throw nvr::DaemonClientError::server(0, notRegistered);
    }

    std::optional<nvr::NVRError> failure;
    try {
        co_await service->setDiskRecording(diskID, isRecording);
    } catch (const nvr::NVRError& error) {
        failure = error;
    }
    if (failure) {
        // With the view model gone, the failure is passed on without touching its state.
        if (alive.expired())
            throw *failure;
        // This case replaces the daemon's error with a fixed one and leaves actionError unchanged;
        // the guidance dialog carries the message.
        if (failure->kind() == nvr::NVRError::Kind::operationNotAllowed) {
            log().e("toggleDiskRecording " + diskID + ": operation not allowed \u2014 Full Disk Access likely needed");
            setShowFDAGuidance(true);
            throw nvr::NVRError::operationNotAllowed("Full Disk Access required");
        }
        log().e("toggleDiskRecording " + diskID + ": " + failure->debugDescription());
        setActionError(failure->userMessage());
        throw *failure;
    }

    // The switch has taken effect; a status that cannot be read now is the next poll's to show.
    try {
        auto status = co_await service->getStatus();
        if (!alive.expired())
            setServerStatus(std::move(status));
    } catch (const nvr::NVRError& error) {
        if (!alive.expired())
            log().w(statusFailureMessage(error.debugDescription()));
    }
}

asio::awaitable<void> StorageServerDetailVM::performDaemonAction(DaemonControl::Action action) {
    // A second start or stop while one runs returns at once, without an error or a change of
    // state.
    if (isPerformingDaemonAction_)
        co_return;
    auto alive = this->alive();
    setIsPerformingDaemonAction(true);
    std::optional<std::string> outcome;
    std::exception_ptr failure;
    try {
        outcome = co_await DaemonControl::runAsync(action, dependencies_.daemonControl);
    } catch (...) {
        failure = std::current_exception();
    }
    // With the view model gone its busy flag cannot be cleared, and is not needed any more.
    if (alive.expired()) {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    }
    // Cleared before any rethrow, so a failed action does not block later ones; a thrown failure
    // leaves actionError as it was.
    setIsPerformingDaemonAction(false);
    if (failure)
        std::rethrow_exception(failure);
    setActionError(std::move(outcome));
    co_await refreshLocal();
}

asio::awaitable<void> StorageServerDetailVM::runWhileShown(ManagerEnvironment* env) {
    auto alive = this->alive();
    // The environment is handed over before the first refresh, so canToggle and the first poll
    // already see its client.
    setManagerEnv(env);
    co_await refreshLocal();
    if (alive.expired())
        co_return;
    // Each of the three loops ends when cancelled or once the view model is gone; listenBonjour
    // also ends when its stream does.
    co_await platform::runConcurrently(refreshLoop(), listenBonjour(env), pollDaemonStatus());
}

} // namespace manager
