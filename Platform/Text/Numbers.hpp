#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Integer texts, read strictly: the whole text is an optional single sign followed by one or more ASCII
// digits, nothing else (no white space, no point, no exponent, no "0x"); the value must fit the type.
// Leading zeros are fine ("007" is 7). With LeadingPlus::rejected only "-" may precede the digits.
enum class LeadingPlus { allowed, rejected };
std::optional<std::int64_t> parseInt64(std::string_view text, LeadingPlus plus = LeadingPlus::allowed);
std::optional<std::int32_t> parseInt32(std::string_view text, LeadingPlus plus = LeadingPlus::allowed);
// Unsigned: "-0" is 0, any other negative text is nullopt.
std::optional<std::uint64_t> parseUInt64(std::string_view text, LeadingPlus plus = LeadingPlus::allowed);

// A floating-point text as the C library's strtod reads it in the C locale (a point as the decimal
// separator whatever the process locale is), so "1e3", "inf", "nan" and "0x1p4" are numbers and a value
// beyond the double range reads as an infinity (or 0 when too small). The text must not begin with white
// space and must be consumed whole; the empty text is not a number.
std::optional<double> parseDoubleC(std::string_view text);

// A floating-point text in decimal or exponent form only: an optional sign, digits with an optional point
// (at least one digit on either side of it), an optional exponent ("e" or "E", an optional sign, digits).
// No blanks, no "inf"/"nan", no hexadecimal; the point is "." whatever the process locale is. The result
// is the correctly rounded double; a value beyond the double range is not a number (nullopt), one too
// small for it reads as 0.
std::optional<double> parseDecimalDouble(std::string_view text);

// The shortest decimal text that reads back as the same double, in this style:
//   - a whole number of magnitude below 1e16 keeps ".0": 1 -> "1.0", -3 -> "-3.0", 0 -> "0.0", -0 -> "-0.0";
//   - a magnitude from 1e-4 up to below 1e16 in plain notation: "0.25", "0.0001", "123.456";
//   - a magnitude below 1e-4 or from 1e16 upward in exponent notation: the significant digits (with a point
//     only when there is more than one: "1e-05", "1.5e+16"), "e", the sign, at least two exponent digits
//     ("1e+16", "2.5e-07", "1.7976931348623157e+308", "5e-324");
//   - "nan" (any NaN), "inf", "-inf".
// Never affected by the process locale.
std::string formatDouble(double value);

} // namespace platform
