/*
 * Converts between dates and FILETIME tick counts by scaling seconds since the 2001 reference date
 * by ten million and shifting by refTimeOffset. It also formats a tick count's local time of day.
 */
#include "NvrAPI/FiletimeTicks.hpp"

#include "Platform/Time/Civil.hpp"

#include <cmath>
#include <ctime>
#include <stdexcept>

namespace nvr::FiletimeTicks {

std::int64_t truncatedTicks(double value) {
    // Every double in [-2^63, 2^63) truncates to a representable value; NaN fails both comparisons.
    if (!(value >= -0x1p63 && value < 0x1p63)) {
        throw std::out_of_range("date outside the FILETIME tick range");
    }
    return static_cast<std::int64_t>(value);
}

std::int64_t fromDate(platform::Date date) {
    // Truncation comes before the offset is added, so fractions of a tick round toward the
    // reference date; e.g. 1.5 s after it gives 15000000 + refTimeOffset.
    auto ticks = truncatedTicks(date.timeIntervalSinceReferenceDate() * 10000000.0);
    std::int64_t sum = 0;
    if (__builtin_add_overflow(ticks, refTimeOffset, &sum)) {
        throw std::out_of_range("date outside the FILETIME tick range");
    }
    return sum;
}

std::int64_t now() {
    return fromDate(platform::Date::now());
}

platform::Date date(std::int64_t ticks) noexcept {
    std::int64_t sinceReference = 0;
    if (__builtin_sub_overflow(ticks, refTimeOffset, &sinceReference)) {
        // Reached only for ticks near the lowest 64-bit value; subtracting two doubles yields a
        // date without wrapping, at some loss of precision.
        return platform::Date(static_cast<double>(ticks) / 10000000.0 -
                              static_cast<double>(refTimeOffset) / 10000000.0);
    }
    return platform::Date(static_cast<double>(sinceReference) / 10000000.0);
}

std::string timeString(std::int64_t ticks) {
    const auto when = date(ticks);
    const auto civil = platform::civilDateTime(when, platform::localUtcOffsetSeconds(when));
    std::tm fields{};
    fields.tm_hour = static_cast<int>(civil.hour);
    fields.tm_min = static_cast<int>(civil.minute);
    fields.tm_sec = static_cast<int>(civil.second);
    fields.tm_mday = static_cast<int>(civil.day);
    fields.tm_mon = static_cast<int>(civil.month) - 1;
    // %X reads only hour, minute and second; the date fields are filled regardless, with the year
    // fixed at 1970.
    fields.tm_year = 70;
    char buffer[64];
    // %X is the locale's time of day: 24-hour "14:05:09" in most locales, "02:05:09 PM" in 12-hour ones.
    auto length = std::strftime(buffer, sizeof buffer, "%X", &fields);
    return std::string(buffer, length);
}

} // namespace nvr::FiletimeTicks
