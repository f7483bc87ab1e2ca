#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// A volume the Storage Server could record to.
struct AvailableVolume {
    std::string mountPath;
    std::string label;
    std::int64_t capacityBytes = 0;
    std::int64_t freeBytes = 0;
    // The id of the Storage Server disk on this volume, when there is one.
    std::optional<std::string> storageDiskID;

    bool operator==(const AvailableVolume&) const = default;
};

// Fails with platform::JsonDecodeError.
AvailableVolume availableVolumeFromJson(const boost::json::value& json);

} // namespace nvr
