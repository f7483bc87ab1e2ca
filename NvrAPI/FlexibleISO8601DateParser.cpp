/*
 * Parses internet date-times by trying the fractional-seconds form first and falling back to whole
 * seconds. It formats dates with fractions and gives a date's year in local time.
 */
#include "NvrAPI/FlexibleISO8601DateParser.hpp"

#include "Platform/Time/Civil.hpp"
#include "Platform/Time/Iso8601.hpp"

namespace nvr {

std::optional<platform::Date> FlexibleISO8601DateParser::parse(std::string_view text) const {
    if (auto date = platform::parseInternetDateTime(text, platform::FractionalSeconds::required)) {
        return date;
    }
    return platform::parseInternetDateTime(text, platform::FractionalSeconds::without);
}

std::string FlexibleISO8601DateParser::string(platform::Date date) {
    return platform::formatInternetDateTime(date, platform::FractionalSeconds::required);
}

std::int64_t year(platform::Date date) {
    // Uses the UTC offset in force at that very date.
    return platform::civilDateTime(date, platform::localUtcOffsetSeconds(date)).year;
}

} // namespace nvr
