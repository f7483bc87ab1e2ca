/*
 * Turns a Bonjour scanner's result lists into states of this computer's daemon. states() makes a
 * scanner for each call and spawns its start on the scanner's strand. The start is given a handler
 * that maps each reported list through statusFrom and yields the result into the stream. The
 * stream's termination cancels that start task and spawns a detached stop. statusFrom compares
 * NFC-normalized names against the expected service name and its renamed forms, and accepts a
 * match only when its resolved host, if any, is an address of this machine.
 */
#include "Vantorix_Manager/Model/DaemonStatusProbe.hpp"

#include "NvrLog/Logger.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/System/ComputerName.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>

namespace manager {

namespace {

// A function-local static, so the logger is built on first use and not during static
// initialization.
const nvr::Logger& log() {
    static const nvr::Logger logger = nvr::Logger::manager("probe");
    return logger;
}

// The scanner is a by-value coroutine parameter, so the coroutine frame holds its own reference
// across the await.
asio::awaitable<void> startScanner(std::shared_ptr<nvr::ClassicBonjourScanner> scanner,
                                   nvr::ClassicBonjourScanner::UpdateHandler handler) {
    co_await scanner->start(std::move(handler));
}

asio::awaitable<void> stopScanner(std::shared_ptr<nvr::ClassicBonjourScanner> scanner) {
    co_await scanner->stop();
}

} // namespace

MachineIdentity MachineIdentity::live() {
    return {[] { return platform::system::computerName(); },
            [](std::string_view host) { return platform::system::isAddressOfThisMachine(host); }};
}

DaemonStatusProbe::DaemonStatusProbe() : DaemonStatusProbe(MachineIdentity::live()) {}

DaemonStatusProbe::DaemonStatusProbe(MachineIdentity machine)
    : DaemonStatusProbe(
          [] {
              return std::make_shared<nvr::ClassicBonjourScanner>(platform::EventLoopGroup::shared().executor(),
                                                                  std::string(serviceType));
          },
          std::move(machine)) {}

DaemonStatusProbe::DaemonStatusProbe(ScannerFactory scannerFactory, MachineIdentity machine)
    : scannerFactory_(std::move(scannerFactory)), machine_(std::move(machine)) {}

platform::AsyncStream<DaemonDiscoveryState> DaemonStatusProbe::states() const {
    auto [stream, continuation] =
        platform::AsyncStream<DaemonDiscoveryState>::makeStream(platform::BufferingPolicy::unbounded());
    // Each call makes a scanner of its own, so two streams never share one.
    auto scanner = scannerFactory_();
    // The handler captures copies of the continuation and of machine_, not the probe itself.
    auto handler = [continuation, machine = machine_](const std::vector<nvr::BonjourServiceResult>& results) {
        log().info("browse results: count=" + std::to_string(results.size()));
        (void)continuation.yield(statusFrom(results, machine));
    };
    // Held in a shared_ptr so the termination callback can keep the one handle and cancel that
    // same start task.
    auto startTask =
        std::make_shared<platform::TaskHandle>(platform::spawn(scanner->strand(), startScanner(scanner, handler)));
    // The start task is cancelled first. The stop then runs as a detached task on the same strand,
    // so it is serialized with the scanner's other work there and nothing waits for it.
    continuation.setOnTermination([startTask, scanner](platform::StreamTermination) {
        startTask->cancel();
        platform::spawn(scanner->strand(), stopScanner(scanner)).detach();
    });
    return std::move(stream);
}

DaemonDiscoveryState DaemonStatusProbe::statusFrom(const std::vector<nvr::BonjourServiceResult>& results,
                                                   const MachineIdentity& machine) {
    // A missing computerName function gives an empty name, so the expected name becomes "Storage
    // Server ()".
    const std::string computerName = machine.computerName ? machine.computerName() : std::string();
    const std::string expected = "Storage Server (" + computerName + ")";
    // Only an empty list is notDetected. A non-empty list without a usable match ends as unknown.
    if (results.empty()) {
        return DaemonDiscoveryState::notDetected();
    }
    const std::string expectedNFC = platform::normalizedNFC(expected);
    // Example: for computer name "Lab" the accepted names are "Storage Server (Lab)", anything
    // starting with "Storage Server (Lab) (" such as "Storage Server (Lab) (2)", and "Storage
    // Server (Lab) #" followed by digits.
    const std::string renamedPrefix = expectedNFC + " (";
    // Avahi settles a name conflict by appending " #2", " #3", ... instead.
    const std::string avahiRenamedPrefix = expectedNFC + " #";
    // Needs at least one character after " #", and all of them must be ASCII digits: "#2" and
    // "#12" pass, while "#" alone or "#2a" fail.
    const auto avahiRenamed = [&](std::string_view name) {
        if (!name.starts_with(avahiRenamedPrefix) || name.size() == avahiRenamedPrefix.size())
            return false;
        name.remove_prefix(avahiRenamedPrefix.size());
        return std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    for (const auto& service : results) {
        // Both sides are normalized to NFC, so names composed differently in Unicode still compare
        // equal byte for byte.
        const std::string name = platform::normalizedNFC(service.serviceName);
        // In the check that follows, a service whose host is not yet resolved counts as ours by
        // name alone. One with a host needs machine.isAddressOfThisMachine to be present and to
        // return true for it.
        const bool namedLikeOurs = name == expectedNFC || name.starts_with(renamedPrefix) || avahiRenamed(name);
        // A name alone proves nothing: any host on the network may advertise it, and following it would
        // steer the local client to that host's choice of port.
        const bool ours = namedLikeOurs &&
                          (!service.resolvedHost ||
                           (machine.isAddressOfThisMachine && machine.isAddressOfThisMachine(*service.resolvedHost)));
        // The first matching entry with a port returns at once, and later entries are not looked
        // at.
        if (ours && service.resolvedPort) {
            log().w("returning .running(name: " + service.serviceName +
                    ", port: " + std::to_string(*service.resolvedPort) + ")");
            return DaemonDiscoveryState::running(service.serviceName, *service.resolvedPort);
        }
        // A match without a port is passed over without the skip log, so only foreign names and
        // foreign hosts are logged as non-local.
        if (ours) {
            continue; // seen, not resolved yet
        }
        log().info("skipping non-local service '" + service.serviceName + "' (expected prefix '" + expected + "')");
    }
    // Reached when the list had services but none of this machine's with a port, including when
    // ours is seen but not yet resolved.
    return DaemonDiscoveryState::unknown();
}

} // namespace manager
