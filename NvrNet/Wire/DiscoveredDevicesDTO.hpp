#pragma once

// The recorder's network scan result. Every key is optional; the conversion fills the gaps: a device without
// a usable address still gets listed with a random identifier, an address without a usable port is dropped.

#include "NvrAPI/DiscoveredNetworkDevices.hpp"

#include <boost/json/fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct DiscoveredAddressDTO {
    std::optional<std::string> address;         // "Address"
    std::optional<std::string> scheme;          // "Protocol"
    std::optional<std::string> port;            // "Port": decimal text
    std::optional<std::string> friendlyAddress; // "friendlyAddress"

    // None without an address, or without a port that is a signed 64-bit integer text.
    std::optional<DiscoveredAddress> toDomain() const;

    friend bool operator==(const DiscoveredAddressDTO&, const DiscoveredAddressDTO&) = default;
};

struct DiscoveredCameraDTO {
    std::optional<std::string> DeviceType;
    std::optional<std::string> DeviceTypeFriendlyName;
    std::optional<std::map<std::string, std::string>> values; // only "Name" is read
    std::optional<std::vector<DiscoveredAddressDTO>> Address;

    // The id is the first usable address's host, else a new random upper-case UUID on every call.
    DiscoveredCamera toDomain() const;

    friend bool operator==(const DiscoveredCameraDTO&, const DiscoveredCameraDTO&) = default;
};

struct DiscoveredDevicesResponseDTO {
    std::optional<std::vector<DiscoveredCameraDTO>> cameras; // recognised as cameras
    std::optional<std::vector<DiscoveredCameraDTO>> unknown; // found, type unknown

    DiscoveredNetworkDevices toDomain() const;

    friend bool operator==(const DiscoveredDevicesResponseDTO&, const DiscoveredDevicesResponseDTO&) = default;
};

DiscoveredAddressDTO discoveredAddressDTOFromJson(const boost::json::value& json);
DiscoveredCameraDTO discoveredCameraDTOFromJson(const boost::json::value& json);
DiscoveredDevicesResponseDTO discoveredDevicesResponseDTOFromJson(const boost::json::value& json);

} // namespace nvr
