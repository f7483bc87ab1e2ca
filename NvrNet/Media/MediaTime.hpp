#pragma once

#include "Platform/Async/ContinuousClock.hpp"

#include <cstdint>

namespace nvr {

// A point on a media time line: `value` units of 1/`timescale` second.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    bool operator==(const MediaTime&) const = default;
};

// The wall-clock time of an instant of the continuous clock, in microseconds since 1970-01-01: the
// instant's distance from now added to the wall clock now. Intermediate values that leave 64 bits (an
// instant centuries away) saturate at the 64-bit limits instead of wrapping.
std::int64_t monotonicToEpochMicros(platform::ContinuousInstant instant);

// monotonicToEpochMicros(instant) at time scale 1,000,000.
MediaTime makePTS(platform::ContinuousInstant instant);

} // namespace nvr
