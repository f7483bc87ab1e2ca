#pragma once

// One video segment kept in a camera's cloud archive.

#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <string>

namespace nvr {

struct CloudArchiveSegment {
    std::string objectKey;
    std::string cameraID; // the camera's UUID text
    platform::Date startTime;
    platform::Date endTime;
    std::int64_t sizeBytes = 0;

    friend bool operator==(const CloudArchiveSegment& a, const CloudArchiveSegment& b);
};

} // namespace nvr
