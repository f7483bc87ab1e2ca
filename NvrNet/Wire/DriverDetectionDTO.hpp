#pragma once

// The driver detection exchange: the request that starts one, the reply that numbers it, and its state with
// the drivers found so far. Every value travels as text.

#include "NvrAPI/DriverDetectorState.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nvr {

// Only ever sent. Absent credentials are left out, never written as null.
struct DriverDetectionStartRequestDTO {
    std::string Address;
    std::optional<std::string> UserName;
    std::optional<std::string> Password;

    friend bool operator==(const DriverDetectionStartRequestDTO&, const DriverDetectionStartRequestDTO&) = default;
};

struct DriverDetectionStartResponseDTO {
    std::string success; // "true" in any letter case when the detection started
    std::string id;      // the detection's number, decimal text

    friend bool operator==(const DriverDetectionStartResponseDTO&, const DriverDetectionStartResponseDTO&) = default;
};

struct DriverDetectionFoundDriverDTO {
    std::string index;
    std::string type;
    std::string friendlyType;
    std::string codec;
    std::string width;
    std::string height;

    friend bool operator==(const DriverDetectionFoundDriverDTO&, const DriverDetectionFoundDriverDTO&) = default;
};

struct DriverDetectionStateDTO {
    std::string current;
    std::string max;
    std::optional<std::string> httpState; // decoded, carried nowhere
    std::string completed;
    std::optional<std::string> currentName;
    std::optional<std::vector<DriverDetectionFoundDriverDTO>> found;

    // Never fails: counts that do not parse are 0, found drivers whose index, width or height do not parse
    // are skipped.
    DriverDetectorState toDomain() const;

    friend bool operator==(const DriverDetectionStateDTO&, const DriverDetectionStateDTO&) = default;
};

boost::json::value toJson(const DriverDetectionStartRequestDTO& dto);
DriverDetectionStartResponseDTO driverDetectionStartResponseDTOFromJson(const boost::json::value& json);
DriverDetectionFoundDriverDTO driverDetectionFoundDriverDTOFromJson(const boost::json::value& json);
DriverDetectionStateDTO driverDetectionStateDTOFromJson(const boost::json::value& json);

} // namespace nvr
