#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <string>

namespace nvr {

// FILETIME tick counts held as plain 64-bit integers, converted through seconds since 2001 (the reference
// date), which keeps present-day dates precise to about 0.1 us. Dates to ticks truncate toward zero; a
// result outside the 64-bit range (or from a date that is not a number) throws std::out_of_range.
namespace FiletimeTicks {

inline constexpr std::int64_t unitsPerSecond = 10000000;
inline constexpr std::int64_t unitsPerMinute = 600000000;
inline constexpr std::int64_t unitsPerHour = 36000000000;
inline constexpr std::int64_t unitsPerDay = 864000000000;
inline constexpr std::int64_t refTimeOffset = 126227808000000000;

// The current time in ticks.
std::int64_t now();
std::int64_t fromDate(platform::Date date);
// Ticks far below the reference date whose distance to it leaves 64 bits are converted in double
// arithmetic instead of failing.
platform::Date date(std::int64_t ticks) noexcept;
// The time of day (hour, minute, second) of `ticks` in the process's locale and local time zone, e.g.
// "14:05:09", or "02:05:09 PM" where the locale uses a 12-hour clock.
std::string timeString(std::int64_t ticks);

// `value` truncated toward zero, or std::out_of_range when it has no 64-bit form.
std::int64_t truncatedTicks(double value);

} // namespace FiletimeTicks

} // namespace nvr
