#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>

namespace platform {

// Proleptic Gregorian calendar arithmetic on day numbers (day 0 = 1970-01-01), valid far beyond any year
// the recorder uses. Pure integer arithmetic: no time zone database, no locale.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDay {
    std::int64_t year = 1970;
    unsigned month = 1; // 1...12
    unsigned day = 1;   // 1...31
    constexpr bool operator==(const CivilDay&) const = default;
};

constexpr CivilDay civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDay{static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool isLeapYear(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned daysInMonth(std::int64_t year, unsigned month) {
    constexpr unsigned table[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : table[(month - 1) % 12];
}

// A date's calendar fields at a fixed offset from UTC.
struct CivilDateTime {
    std::int64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    unsigned millisecond = 0; // truncated toward the past, never rounded up into the next second
    constexpr bool operator==(const CivilDateTime&) const = default;
};

// The calendar fields of `date` at `utcOffsetSeconds` east of UTC. A non-finite date gives 1970-01-01.
CivilDateTime civilDateTime(Date date, std::int64_t utcOffsetSeconds = 0);

// The process's local offset from UTC (seconds east) at `date`, from the C library's time zone rules (TZ).
std::int64_t localUtcOffsetSeconds(Date date);

} // namespace platform
