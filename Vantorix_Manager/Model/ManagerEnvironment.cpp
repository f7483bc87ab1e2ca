/*
 * Keeps the Manager's server list, its selection and the local daemon client in step with
 * discovery. The constructor loads the descriptors, selects the first, and spawns followDiscovery
 * on the main executor. Each state the probe yields goes through apply, which sets the port and
 * replaces the client by way of takeOutClient. Old clients are shut down in tasks kept in
 * shutdowns_. self_ is seen only weakly by the discovery task, so once the destructor resets it,
 * no further state reaches the object.
 */
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include "NvrNet/Service/TestClock.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"

#include <limits>
#include <stdexcept>

namespace manager {

namespace {

// The probe is taken by value, so the coroutine owns it and the stream it makes for as long as it
// runs.
asio::awaitable<void> followDiscovery(DaemonStatusProbe probe, std::weak_ptr<ManagerEnvironment*> environment) {
    auto states = probe.states();
    while (auto state = co_await states.next()) {
        // Checked for every state. After the destructor resets self_, lock fails and the coroutine
        // returns, which destroys its stream.
        auto alive = environment.lock();
        if (!alive)
            co_return;
        (*alive)->apply(*state);
    }
}

// Any std::exception from the shutdown is swallowed, so the task kept in shutdowns_ ends without
// an error.
asio::awaitable<void> shutDown(std::function<asio::awaitable<void>(std::shared_ptr<nvr::OldHttpService>)> shutdown,
                               std::shared_ptr<nvr::OldHttpService> service) {
    try {
        co_await shutdown(std::move(service));
    } catch (const std::exception&) {
        // A client that fails to shut down is gone all the same.
    }
}

} // namespace

nvr::OldHttpService::Settings ManagerEnvironment::daemonServiceSettings(std::int64_t port) {
    // Guards the narrowing to int32 below: 2147483648 throws std::out_of_range instead of wrapping
    // to a negative port.
    if (port < std::numeric_limits<std::int32_t>::min() || port > std::numeric_limits<std::int32_t>::max())
        throw std::out_of_range("daemon port out of range: " + std::to_string(port));
    nvr::OldHttpService::Settings settings;
    settings.nvrId = 0;
    settings.address = "127.0.0.1";
    settings.port = static_cast<std::int32_t>(port);
    settings.name = "Local Daemon";
    settings.useHTTPS = true;
    settings.isDaemonProcess = true;
    settings.clock = std::make_shared<nvr::SystemTestClock>();
    settings.eventLoopGroup = &platform::EventLoopGroup::shared();
    return settings;
}

ManagerEnvironment::Dependencies ManagerEnvironment::Dependencies::production() {
    Dependencies dependencies;
    dependencies.makeDaemonService = [](std::int64_t port) {
        return nvr::OldHttpService::make(daemonServiceSettings(port));
    };
    dependencies.shutdownService = [](std::shared_ptr<nvr::OldHttpService> service) -> asio::awaitable<void> {
        // The coroutine keeps its parameter, and with it the service, alive until the shutdown ends.
        co_await service->shutdown();
    };
    dependencies.loadDescriptors = [] { return ManagerEnvironment::loadDescriptors(); };
    dependencies.makeProbe = [] { return DaemonStatusProbe(); };
    // Every spawn in this class uses this executor, so discovery states and shutdowns are handled
    // on it.
    dependencies.mainExecutor = platform::MainThread::executor();
    return dependencies;
}

std::vector<nvr::StorageServerDescriptor> ManagerEnvironment::loadDescriptors() {
    std::vector<nvr::ConnectionBundle> bundles;
    if (auto bundle = ManagerCredentialStore::shared().load())
        bundles.push_back(std::move(*bundle));
    // At most one bundle is passed: the store keeps a single item, and none when load fails.
    return nvr::StorageServerDescriptor::makeAll(localName, defaultDaemonPort, bundles);
}

ManagerEnvironment::ManagerEnvironment(Dependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)), self_(std::make_shared<ManagerEnvironment*>(this)) {
    descriptors_ = dependencies_.loadDescriptors();
    // An empty list leaves no selection; otherwise the first entry is selected.
    selectedID_ = descriptors_.empty() ? std::nullopt : std::optional<platform::Uuid>(descriptors_.front().id);
    daemonProbeTask_ =
        platform::spawn(dependencies_.mainExecutor, followDiscovery(dependencies_.makeProbe(), std::weak_ptr(self_)));
}

ManagerEnvironment::~ManagerEnvironment() {
    // Reset in the body, before any member is destroyed, so a state already in flight finds the
    // weak pointer expired.
    self_.reset();
}

void ManagerEnvironment::setDescriptors(std::vector<nvr::StorageServerDescriptor> descriptors) {
    descriptors_ = std::move(descriptors);
    // Emits even when the new list equals the old one.
    emit descriptorsChanged();
}

void ManagerEnvironment::setSelectedID(std::optional<platform::Uuid> id) {
    // An unchanged selection emits nothing.
    if (selectedID_ == id)
        return;
    selectedID_ = id;
    emit selectedIDChanged();
}

void ManagerEnvironment::setDaemonNVRService(std::shared_ptr<nvr::OldHttpService> service) {
    daemonNVRService_ = std::move(service);
    emit daemonNVRServiceChanged();
}

void ManagerEnvironment::setDaemonPort(std::optional<std::int64_t> port) {
    if (daemonPort_ == port)
        return;
    daemonPort_ = port;
    emit daemonPortChanged();
}

void ManagerEnvironment::refresh() {
    setDescriptors(dependencies_.loadDescriptors());
    // With no selection there is nothing to validate, and refresh does not pick one even if the
    // new list is non-empty.
    if (!selectedID_)
        return;
    for (const auto& descriptor : descriptors_)
        if (descriptor.id == *selectedID_)
            return;
    // The selected entry has gone, so the selection falls back to the first entry, or to none.
    setSelectedID(descriptors_.empty() ? std::nullopt : std::optional<platform::Uuid>(descriptors_.front().id));
}

void ManagerEnvironment::adoptBonjourPort(std::int64_t port) {
    auto local = std::find_if(descriptors_.begin(), descriptors_.end(), [](const auto& d) { return d.isLocalhost; });
    // Only an isLocalhost entry without a bundle takes the Bonjour port; a bundle's port is kept.
    if (local == descriptors_.end() || local->bundle)
        return;
    // Edits a copy and passes it to setDescriptors so observers get descriptorsChanged.
    auto descriptors = descriptors_;
    descriptors[static_cast<std::size_t>(local - descriptors_.begin())].port = port;
    setDescriptors(std::move(descriptors));
}

void ManagerEnvironment::takeOutClient() {
    // Moved out before the setter clears the member. Observers then see null while the old
    // instance stays in this local, ready for its shutdown.
    auto old = std::move(daemonNVRService_);
    setDaemonNVRService(nullptr);
    if (!old)
        return;
    // Finished shutdown tasks are pruned each time a new one is added, so the list keeps only
    // tasks that may still be running.
    shutdowns_.remove_if([](const platform::TaskHandle& task) { return task.isDone(); });
    shutdowns_.push_back(
        platform::spawn(dependencies_.mainExecutor, shutDown(dependencies_.shutdownService, std::move(old))));
}

void ManagerEnvironment::apply(const DaemonDiscoveryState& state) {
    // Any non-running state, unknown as well as notDetected, clears both the port and the client.
    if (state.kind != DaemonDiscoveryState::Kind::running) {
        setDaemonPort(std::nullopt);
        takeOutClient();
        return;
    }
    // A repeated running state for the same port keeps the current client. A new port, or a
    // missing client after a failed creation, builds a new one.
    if (daemonPort_ == state.port && daemonNVRService_)
        return;
    setDaemonPort(state.port);
    // The old client is taken out before the new one is made, so it is never exposed alongside the
    // new port.
    takeOutClient();
    std::shared_ptr<nvr::OldHttpService> service;
    try {
        service = dependencies_.makeDaemonService(state.port);
    } catch (const std::exception&) {
        service = nullptr;
    }
    setDaemonNVRService(std::move(service));
}

} // namespace manager
