#pragma once
// The nastiest JSON texts for the bad-input tables of the reader families: each family wraps them in its
// own record and checks what its user sees.

#include "Platform/Json/JsonText.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// A JSON string literal holding `bytes` letters (with its quotes).
inline std::string hugeJsonString(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 2);
    text.push_back('"');
    text.append(bytes, 'a');
    text.push_back('"');
    return text;
}

// 100 MB: more than any reply or item a reader takes whole.
inline constexpr std::size_t hugeJsonBytes = 100u * 1000 * 1000;

// Arrays nested one level deeper than the parser accepts.
inline std::string tooDeepJson() {
    const std::size_t depth = platform::jsonMaxDepth + 1;
    return std::string(depth, '[') + std::string(depth, ']');
}

// A string with a byte sequence that is not UTF-8 (a lead byte followed by no continuation byte).
inline constexpr std::string_view invalidUtf8String = "\"ab\xC3\x28\"";
// A string with an escaped UTF-16 surrogate that has no partner.
inline constexpr std::string_view loneSurrogateString = R"("ab\ud800")";
// A NUL inside a string, escaped (valid JSON) and as a raw byte (a control character, not JSON).
inline constexpr std::string_view escapedNulString = R"("a\u0000b")";
inline constexpr std::string_view rawNulString{"\"a\0b\"", 5};

} // namespace testing_support
