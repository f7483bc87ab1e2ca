#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// A camera the Storage Server has seen, with the first and last times (milliseconds since 1970-01-01).
struct SeenCamera {
    std::string cameraUUID;
    std::optional<std::int64_t> firstSeenMs;
    std::optional<std::int64_t> lastSeenMs;

    bool operator==(const SeenCamera&) const = default;
};

} // namespace nvr
