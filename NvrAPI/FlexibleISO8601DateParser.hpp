#pragma once

#include "Platform/Time/Date.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nvr {

// Reads the recorder's internet date-time texts with or without fractional seconds.
class FlexibleISO8601DateParser {
public:
    // "2024-05-01T10:00:00.250Z" or "2024-05-01T10:00:00Z" (or a +hh:mm zone); nothing else is tried: no
    // trimming, no date-only or zone-less forms.
    std::optional<platform::Date> parse(std::string_view text) const;

    // UTC with three fraction digits: "1970-01-01T00:00:00.000Z".
    static std::string string(platform::Date date);
};

// The year of `date` in the local time zone (proleptic Gregorian calendar).
std::int64_t year(platform::Date date);

} // namespace nvr
