#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>

namespace nvr {

// FILETIME ticks count 100 ns since 1601-01-01 00:00:00 UTC in a signed 64-bit integer.
inline constexpr std::int64_t kFiletimeOfReftime = 126227808000000000; // 1601 -> 2001, 400 Gregorian years
inline constexpr std::int64_t kFiletimeOf1970 = 116444736000000000;
inline constexpr std::int64_t kFiletimeUnitsPerSecond = 10000000;

// Conversions through seconds since 1970 in double precision. Dates to ticks truncate toward zero; a date
// whose tick count leaves the 64-bit range (or is not a number) throws std::out_of_range.
namespace WindowsFiletime {

platform::Date date(std::int64_t ticks) noexcept;
std::int64_t ticks(platform::Date date);

} // namespace WindowsFiletime

} // namespace nvr
