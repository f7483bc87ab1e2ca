#pragma once

// One storage location (a disk or volume) of the recorder's "storage" listing; every value a JSON string.

#include "NvrAPI/StorageLocation.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>

namespace nvr {

struct StorageLocationDTO {
    std::optional<std::string> id;                // "Id"
    std::string name;                             // "Name"
    std::string address;                          // "Address"
    std::optional<std::string> isRecording;       // "IsRecording"
    std::string capacity;                         // "Capacity": bytes as a floating-point text
    std::string available;                        // "Available"
    std::optional<std::string> unavailableReason; // "UnavailableReason"

    // The location, or nothing when "Capacity" or "Available" is not a floating-point text, or is not a
    // finite number within the signed 64-bit range once truncated.
    std::optional<StorageLocation> toDomain() const;

    friend bool operator==(const StorageLocationDTO&, const StorageLocationDTO&) = default;
};

StorageLocationDTO storageLocationDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const StorageLocationDTO& dto);

} // namespace nvr
