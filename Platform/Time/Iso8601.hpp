#pragma once

#include "Platform/Time/Date.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Internet date-time texts (the RFC 3339 profile of ISO 8601):
//   YYYY-MM-DD "T" hh:mm:ss [ "." 1*DIGIT ] ( "Z" | ("+" / "-") hh:mm )
// Exactly that layout is read: upper-case T and Z, four-digit years (0000...9999), real calendar dates
// (Feb 29 only in leap years, no Feb 30), hours 0-23, minutes and seconds 0-59 (no leap second), offsets
// up to 23:59. No white space, no date-only or zone-less forms, no other separators.
// Fraction digits after the ninth are read but do not change the result (the double holds less anyway).
enum class FractionalSeconds {
    without,  // the text must not carry a fraction
    required, // the text must carry one
    either,   // tried with a fraction first, then without
};

std::optional<Date> parseInternetDateTime(std::string_view text,
                                          FractionalSeconds fraction = FractionalSeconds::either);

// Formats in UTC with "Z": "2024-05-01T12:34:56.789Z" (exactly three fraction digits, truncated toward the
// past, never rounded into the next second) or, with FractionalSeconds::without, "2024-05-01T12:34:56Z".
// Years outside 0...9999 are written with their sign and as many digits as needed; a non-finite date is
// written as 1970-01-01T00:00:00.000Z (as are dates beyond about 285,000 years from 2001).
std::string formatInternetDateTime(Date date, FractionalSeconds fraction = FractionalSeconds::required);

// Allocation-free form of formatInternetDateTime: writes into `out` (which must hold
// internetDateTimeMaxLength characters) and returns the number of characters written.
inline constexpr std::size_t internetDateTimeMaxLength = 40;
std::size_t formatInternetDateTime(Date date, FractionalSeconds fraction, char* out);

} // namespace platform
