#pragma once

// The Manager's one application-wide state object, on the main thread: the Storage Server list and its
// selection, and the client of this computer's own daemon, which follows the daemon's Bonjour advertisement
// for the life of the process.

#include "NvrNet/Service/OldHttpService.hpp"
#include "NvrStorageDaemon/StorageServerDescriptor.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Text/Uuid.hpp"
#include "Vantorix_Manager/Model/DaemonStatusProbe.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

namespace manager {

class ManagerEnvironment : public QObject {
    Q_OBJECT

public:
    static constexpr const char* localName = "This Mac";
    static constexpr std::int64_t defaultDaemonPort = 12543;

    // What the environment works with; production() is the running system.
    struct Dependencies {
        // The client of the local daemon on `port`; may throw, which leaves the environment without a client.
        std::function<std::shared_ptr<nvr::OldHttpService>(std::int64_t port)> makeDaemonService;
        std::function<asio::awaitable<void>(std::shared_ptr<nvr::OldHttpService>)> shutdownService;
        std::function<std::vector<nvr::StorageServerDescriptor>()> loadDescriptors;
        std::function<DaemonStatusProbe()> makeProbe;
        // Where the discovery and shutdown tasks run: the main thread's executor.
        asio::any_io_executor mainExecutor;

        static Dependencies production();
    };

    explicit ManagerEnvironment(Dependencies dependencies = Dependencies::production(), QObject* parent = nullptr);
    ~ManagerEnvironment() override;

    // The list built from the stored connection bundle: this computer's entry first, named "This Mac",
    // with the default port when no bundle names it.
    static std::vector<nvr::StorageServerDescriptor> loadDescriptors();
    // The client settings of the local daemon on `port`: 127.0.0.1 over HTTPS, marked as the daemon, no pin
    // (a loopback host is accepted unverified). Throws for a port outside the signed 32-bit range.
    static nvr::OldHttpService::Settings daemonServiceSettings(std::int64_t port);

    const std::vector<nvr::StorageServerDescriptor>& descriptors() const { return descriptors_; }
    const std::optional<platform::Uuid>& selectedID() const { return selectedID_; }
    const std::shared_ptr<nvr::OldHttpService>& daemonNVRService() const { return daemonNVRService_; }
    const std::optional<std::int64_t>& daemonPort() const { return daemonPort_; }
    const platform::TaskHandle& daemonProbeTask() const { return daemonProbeTask_; }

    // Lists and references notify on every set; the selection and the port only when they change.
    void setDescriptors(std::vector<nvr::StorageServerDescriptor> descriptors);
    void setSelectedID(std::optional<platform::Uuid> id);
    void setDaemonNVRService(std::shared_ptr<nvr::OldHttpService> service);
    void setDaemonPort(std::optional<std::int64_t> port);

    // Reloads the list and keeps the selection valid (an entry that went away selects the first one).
    void refresh();
    // Gives this computer's entry the port Bonjour reports, unless a bundle fixes its port.
    void adoptBonjourPort(std::int64_t port);
    // Brings the port and the client in line with what Bonjour says about the local daemon.
    void apply(const DaemonDiscoveryState& state);

signals:
    void descriptorsChanged();
    void selectedIDChanged();
    void daemonNVRServiceChanged();
    void daemonPortChanged();
    void daemonProbeTaskChanged();

private:
    void takeOutClient();

    Dependencies dependencies_;
    std::vector<nvr::StorageServerDescriptor> descriptors_;
    std::optional<platform::Uuid> selectedID_;
    std::shared_ptr<nvr::OldHttpService> daemonNVRService_;
    std::optional<std::int64_t> daemonPort_;
    platform::TaskHandle daemonProbeTask_;
    std::list<platform::TaskHandle> shutdowns_;
    // Seen by the discovery task: a state already on its way must not reach a destroyed environment.
    std::shared_ptr<ManagerEnvironment*> self_;
};

} // namespace manager
