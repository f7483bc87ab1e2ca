#pragma once

// One event kept in a camera's cloud archive.

#include "Platform/Time/Date.hpp"

#include <optional>
#include <string>

namespace nvr {

struct CloudArchiveEvent {
    std::string objectKey;
    std::string cameraID; // the camera's UUID text
    platform::Date startTime;
    platform::Date endTime;
    std::optional<std::string> detectionType;
    std::optional<std::string> thumbnailKey;

    friend bool operator==(const CloudArchiveEvent& a, const CloudArchiveEvent& b);
};

} // namespace nvr
