/*
 * Turns an instant of the continuous clock into wall-clock microseconds since 1970, and into a
 * presentation timestamp at time scale 1,000,000. The helpers add and subtract with saturation, so
 * instants that are very far away clamp at the limits instead of wrapping.
 */
#include "NvrNet/Media/MediaTime.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace nvr {

namespace {

constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Overflow needs both operands to have the same sign, so the sign of b tells which limit was
    // passed.
    if (__builtin_add_overflow(a, b, &sum)) {
        return b > 0 ? int64Max : int64Min;
    }
    return sum;
}

std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return b < 0 ? int64Max : int64Min;
    }
    return difference;
}

// Nanoseconds since 1970 as a double read of the wall clock would give them, clamped to 64 bits.
std::int64_t wallClockNanos() {
    const auto seconds = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double nanos = std::trunc(seconds * 1e9);
    // The negated comparison sends 2^63 and above, and a NaN, to the maximum; converting such a
    // double to int64 would be undefined.
    if (!(nanos < 9223372036854775808.0)) {
        return int64Max;
    }
    if (nanos < -9223372036854775808.0) {
        return int64Min;
    }
    return static_cast<std::int64_t>(nanos);
}

} // namespace

std::int64_t monotonicToEpochMicros(platform::ContinuousInstant instant) {
    const auto now = platform::ContinuousClock::now();
    const auto offsetNanos = saturatingSub(instant.time_since_epoch().count(), now.time_since_epoch().count());
    // Example: an instant 2 s before now gives an offset of -2,000,000,000 ns. With a wall clock
    // of 5,000,000,000 ns the sum is 3,000,000,000 ns, or 3,000,000 µs.
    return saturatingAdd(offsetNanos, wallClockNanos()) / 1000;
}

MediaTime makePTS(platform::ContinuousInstant instant) {
    return MediaTime{monotonicToEpochMicros(instant), 1000000};
}

} // namespace nvr
