#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>

namespace nvr {

// How much one camera has recorded. Identified by `cameraId`.
struct StorageUsage {
    std::int64_t cameraId = 0;
    platform::Date start;
    platform::Date oldest;
    std::int64_t images = 0;
    std::int64_t durationSeconds = 0;
    std::int64_t bytesAfterStart = 0;
    std::int64_t totalBytes = 0;
    double averageBitrate = 0;
    double averageFramerate = 0;

    std::int64_t id() const noexcept { return cameraId; }

    // Field by field, doubles as doubles: a NaN rate makes two usages unequal even with itself.
    bool operator==(const StorageUsage&) const = default;
};

} // namespace nvr
