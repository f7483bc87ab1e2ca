#pragma once

// Whether this computer's own Storage Server daemon is advertised on Bonjour, and on which port. Every
// stream taken from a probe runs a Bonjour scanner of its own for as long as its consumer keeps it.

#include "NvrStorageDaemon/ClassicBonjourScanner.hpp"
#include "Platform/Async/AsyncStream.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace manager {

// No equality on purpose: a consumer that compares states compares the payloads it cares about.
struct DaemonDiscoveryState {
    enum class Kind {
        running,     // this computer's daemon is advertised and resolved
        unknown,     // services of the daemon's type are visible, but not this computer's with a port
        notDetected, // no service of the daemon's type is visible
    };
    Kind kind = Kind::notDetected;
    std::string name;      // running only: the advertised service name
    std::int64_t port = 0; // running only: the port it resolved to

    static DaemonDiscoveryState running(std::string name, std::int64_t port) {
        return {Kind::running, std::move(name), port};
    }
    static DaemonDiscoveryState unknown() { return {Kind::unknown, {}, 0}; }
    static DaemonDiscoveryState notDetected() { return {Kind::notDetected, {}, 0}; }
};

// What the matching needs to know about this computer; live() reads the running system.
struct MachineIdentity {
    std::function<std::string()> computerName;
    std::function<bool(std::string_view host)> isAddressOfThisMachine;

    static MachineIdentity live();
};

class DaemonStatusProbe {
public:
    using ScannerFactory = std::function<std::shared_ptr<nvr::ClassicBonjourScanner>()>;

    static constexpr std::string_view serviceType = "_vtnvr._tcp.";

    // The defaults browse the daemon's service type over Avahi on the shared event-loop group and match
    // against the live computer name and interface addresses.
    DaemonStatusProbe();
    // The default browse, matched against `machine`.
    explicit DaemonStatusProbe(MachineIdentity machine);
    DaemonStatusProbe(ScannerFactory scannerFactory, MachineIdentity machine);

    // A new, independent stream with its own scanner; one state per list the scanner reports (repeats
    // included), produced on the scanner's strand. It ends only from the consumer's side, which stops
    // that scanner.
    platform::AsyncStream<DaemonDiscoveryState> states() const;

    // This computer's daemon is the service named "Storage Server (<computer name>)", or that name
    // followed by " (" (Bonjour's renaming of a duplicate) or by " #" and a number (Avahi's), compared as
    // canonically equivalent Unicode, whose resolved host is an address of this computer. The first such
    // service with a port wins.
    static DaemonDiscoveryState statusFrom(const std::vector<nvr::BonjourServiceResult>& results,
                                           const MachineIdentity& machine = MachineIdentity::live());

private:
    ScannerFactory scannerFactory_;
    MachineIdentity machine_;
};

} // namespace manager
