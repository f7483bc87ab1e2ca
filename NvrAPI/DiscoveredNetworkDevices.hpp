#pragma once

// What an NVR's scan of its local network found.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct DiscoveredAddress {
    std::string address;
    std::string scheme;
    std::int64_t port = 0;
    std::string friendlyAddress;

    // The identity in lists; two addresses with the same identity may still differ.
    const std::string& id() const { return friendlyAddress; }

    friend bool operator==(const DiscoveredAddress& a, const DiscoveredAddress& b);
};

struct DiscoveredCamera {
    std::string id;
    std::optional<std::string> deviceTypeId;
    std::optional<std::string> deviceTypeFriendlyName;
    std::string name;
    std::vector<DiscoveredAddress> addresses;

    // The recorder matched the device to a camera type.
    bool isKnown() const { return deviceTypeId && !deviceTypeId->empty(); }

    friend bool operator==(const DiscoveredCamera& a, const DiscoveredCamera& b);
};

struct DiscoveredNetworkDevices {
    std::vector<DiscoveredCamera> knownCameras;
    std::vector<DiscoveredCamera> unknownDevices;

    bool operator==(const DiscoveredNetworkDevices&) const = default;
};

} // namespace nvr
