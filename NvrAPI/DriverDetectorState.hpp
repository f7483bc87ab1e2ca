#pragma once

// Progress and findings of a driver detection: the recorder tries its camera drivers against one address.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct DriverDetectorFoundDriver {
    std::int64_t id = 0; // the recorder's index of the finding; the identity in lists
    std::string type;
    std::string friendlyType;
    std::string codec;
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const DriverDetectorFoundDriver& a, const DriverDetectorFoundDriver& b);
};

struct DriverDetectorState {
    std::int64_t current = 0;
    std::int64_t max = 0;
    bool isCompleted = false;
    std::optional<std::string> currentName;
    std::vector<DriverDetectorFoundDriver> foundDrivers;

    // current / max, at most 1; 0 while max is not positive. A negative count is passed through as it is.
    double progress() const;

    friend bool operator==(const DriverDetectorState& a, const DriverDetectorState& b);
};

} // namespace nvr
