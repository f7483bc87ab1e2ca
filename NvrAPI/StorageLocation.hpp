/*
 * A plain value record for one NVR recording disk, compared member by member with the defaulted
 * equality.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// One recording disk of an NVR.
struct StorageLocation {
    std::optional<std::int64_t> id;
    std::string name;
    std::string address;
    bool isRecording = false;
    std::int64_t capacityBytes = 0;
    std::int64_t availableBytes = 0;
    std::optional<std::string> unavailableReason;

    bool operator==(const StorageLocation&) const = default;
};

} // namespace nvr
