#pragma once

#include "Platform/Text/Uuid.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// One resolved Storage Server daemon found on the network. Identified by `serviceName`.
struct DiscoveredStorageDaemon {
    std::optional<platform::Uuid> daemonId; // TXT "id"
    std::string friendlyName;               // the service name, unchanged
    std::string serviceName;
    std::string host; // a ".local" name made from the service name
    std::int64_t port = 0;
    std::optional<std::string> version; // TXT "v", unchanged
    std::optional<std::string> resolvedIP;

    const std::string& id() const noexcept { return serviceName; }

    bool operator==(const DiscoveredStorageDaemon&) const = default;
};

} // namespace nvr
