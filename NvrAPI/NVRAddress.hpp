#pragma once

#include <cstdint>
#include <string>

namespace nvr {

// One host and port an NVR can be reached at.
struct NVRAddress {
    std::string host;
    std::int64_t port = 0;

    bool operator==(const NVRAddress&) const = default;
};

} // namespace nvr
