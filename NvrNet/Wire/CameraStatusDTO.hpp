#pragma once

// A camera's status object as the recorder sends it: twelve optional JSON strings, the states and numbers
// included; the conversion parses them with fixed defaults.

#include "NvrAPI/CameraStatus.hpp"

#include <boost/json/fwd.hpp>

#include <map>
#include <optional>
#include <string>

namespace nvr {

struct CameraStatusDTO {
    std::optional<std::string> addressState;
    std::optional<std::string> addressError;
    std::optional<std::string> initState;
    std::optional<std::string> initError;
    std::optional<std::string> videoState;
    std::optional<std::string> videoError;
    std::optional<std::string> codec;
    std::optional<std::string> resolution;
    std::optional<std::string> bitrate;
    std::optional<std::string> framerate;
    std::optional<std::string> recState;
    std::optional<std::string> recStateError;

    // Never fails: a state that is not an integer text is notStarted, an integer outside the cases unknown;
    // bitrate and framerate fall back to 0; the texts pass unchanged.
    CameraStatus toDomain() const;

    friend bool operator==(const CameraStatusDTO&, const CameraStatusDTO&) = default;
};

// JSON: every key optional (absent or null gives none); any other non-string value fails.
CameraStatusDTO cameraStatusDTOFromJson(const boost::json::value& json);
// The reply for all cameras: an object from camera id text to status object.
std::map<std::string, CameraStatusDTO> cameraStatusDTOMapFromJson(const boost::json::value& json);

} // namespace nvr
