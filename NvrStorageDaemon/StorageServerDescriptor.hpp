#pragma once

// One entry of the Manager's list of Storage Servers, and the list made from the stored connection
// bundles: always this computer's entry first, then one entry per bundle of another machine.

#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "Platform/Text/Uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct StorageServerDescriptor {
    platform::Uuid id;
    std::string name;
    std::string host;
    std::int64_t port = 0;
    std::optional<ConnectionBundle> bundle;
    bool isLocalhost = false;

    bool operator==(const StorageServerDescriptor&) const = default;

    // 00000000-0000-0000-0000-00000000C0CA: this computer's entry when no bundle names its daemon.
    static const platform::Uuid& localhostMarkerID();

    // This computer's entry without a bundle.
    static StorageServerDescriptor localhost(std::string name, std::int64_t port);

    // This computer's entry, then the entries of the bundles of other machines in bundle order. A bundle
    // is skipped when its daemonUUID is not a UUID text or its first non-empty address is missing or
    // unreadable (the last with a warning). Never empty.
    static std::vector<StorageServerDescriptor> makeAll(const std::string& localhostName, std::int64_t localhostPort,
                                                        const std::vector<ConnectionBundle>& bundles);

    // Whether one of the bundle's addresses has the host "127.0.0.1", "localhost" or "::1" (exactly, case
    // included); each unreadable address on the way draws a warning.
    static bool isLocalhostBundle(const ConnectionBundle& bundle);
};

} // namespace nvr
