#include "NvrNet/Wire/DiscoveredDevicesDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Uuid.hpp"

namespace nvr {

DiscoveredAddressDTO discoveredAddressDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DiscoveredAddressDTO dto;
    dto.address = wire::optionalString(object, "Address");
    dto.scheme = wire::optionalString(object, "Protocol");
    dto.port = wire::optionalString(object, "Port");
    dto.friendlyAddress = wire::optionalString(object, "friendlyAddress");
    return dto;
}

DiscoveredCameraDTO discoveredCameraDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DiscoveredCameraDTO dto;
    dto.DeviceType = wire::optionalString(object, "DeviceType");
    dto.DeviceTypeFriendlyName = wire::optionalString(object, "DeviceTypeFriendlyName");
    // An absent or null "values" leaves none. Otherwise it must be an object whose members are all
    // strings, or decoding fails.
    if (const auto* v = object.if_contains("values"); v && !v->is_null()) {
        dto.values = wire::nested("values", [&] {
            std::map<std::string, std::string> values;
            const auto& texts = wire::objectOf(*v);
            for (const auto& member : texts) {
                // Each key is looked up again through requiredString, so a non-string value throws
                // the same way a missing required key does.
                const std::string key(member.key());
                values.emplace(key, wire::requiredString(texts, key));
            }
            return values;
        });
    }
    dto.Address = wire::optionalArray(object, "Address", discoveredAddressDTOFromJson);
    return dto;
}

DiscoveredDevicesResponseDTO discoveredDevicesResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DiscoveredDevicesResponseDTO dto;
    dto.cameras = wire::optionalArray(object, "cameras", discoveredCameraDTOFromJson);
    dto.unknown = wire::optionalArray(object, "unknown", discoveredCameraDTOFromJson);
    return dto;
}

std::optional<DiscoveredAddress> DiscoveredAddressDTO::toDomain() const {
    if (!address || !port)
        return std::nullopt;
    // A port text such as "80a" gives no number, and the whole address is dropped rather than kept
    // with a default port.
    const auto number = platform::parseInt64(*port);
    if (!number)
        return std::nullopt;
    DiscoveredAddress out;
    out.address = *address;
    out.scheme = scheme.value_or("http");
    out.port = *number;
    out.friendlyAddress =
        friendlyAddress ? *friendlyAddress : out.scheme + "://" + out.address + ":" + std::to_string(out.port);
    return out;
}

DiscoveredCamera DiscoveredCameraDTO::toDomain() const {
    DiscoveredCamera camera;
    if (values) {
        // Of the "values" map only "Name" is read; a missing name leaves the camera's default.
        if (auto it = values->find("Name"); it != values->end())
            camera.name = it->second;
    }
    if (Address) {
        for (const auto& entry : *Address) {
            if (auto address = entry.toDomain())
                camera.addresses.push_back(std::move(*address));
        }
    }
    // The random UUID is made anew on each call, so converting the same DTO twice without a usable
    // address gives two different ids. Two devices whose first usable address has the same host
    // get the same id.
    camera.id = camera.addresses.empty() ? platform::Uuid::random().string() : camera.addresses.front().address;
    camera.deviceTypeId = DeviceType;
    camera.deviceTypeFriendlyName = DeviceTypeFriendlyName;
    return camera;
}

DiscoveredNetworkDevices DiscoveredDevicesResponseDTO::toDomain() const {
    DiscoveredNetworkDevices devices;
    // An absent list converts to an empty vector, so "cameras" and "unknown" never fail here.
    auto convert = [](const std::optional<std::vector<DiscoveredCameraDTO>>& list) {
        std::vector<DiscoveredCamera> out;
        if (list) {
            out.reserve(list->size());
            for (const auto& dto : *list)
                out.push_back(dto.toDomain());
        }
        return out;
    };
    devices.knownCameras = convert(cameras);
    devices.unknownDevices = convert(unknown);
    return devices;
}

} // namespace nvr
