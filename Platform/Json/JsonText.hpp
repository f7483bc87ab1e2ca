#pragma once

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Parses one JSON document (RFC 8259: no comments, no trailing commas, valid UTF-8 only, nothing but white
// space after the value, nesting at most jsonMaxDepth deep). Malformed text throws JsonDecodeError
// (dataCorrupted, path "") whose description says what the parser found wrong. Numbers are judged from their
// literal: one whose exact value is a whole number within 64 bits becomes an integer however it is written
// ("5", "5.0", "5e2"); any other becomes the correctly rounded double of its text, "-0" (in any form) keeps
// its sign as the double -0, and numbers beyond the double range become infinities (which no integer
// reader accepts) or zeros.
inline constexpr std::size_t jsonMaxDepth = 256;
boost::json::value parseJson(std::string_view text);

struct JsonWriteOptions {
    bool escapeSlash = false;   // "/" written as "\/"
    bool sortedKeys = false;    // object members in byte order of their keys instead of insertion order
    bool prettyPrinted = false; // two-space indents, one member per line, "key" : value
};

// Serialises `value`. Strings: '"' and '\' escaped, \b \f \n \r \t, other control characters as \u00XX,
// everything else (non-ASCII included) as UTF-8 bytes. Numbers: integers in decimal; a double that is a
// whole number of magnitude below 1e16 without a fraction ("12"), any other as formatDouble writes it
// ("0.25", "1e-05", "1e+16"). A non-finite double has no JSON form: it throws std::invalid_argument.
// Compact output has no blanks at all.
std::string serializeJson(const boost::json::value& value, JsonWriteOptions options = {});

} // namespace platform
