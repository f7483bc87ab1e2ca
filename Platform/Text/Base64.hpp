#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Standard Base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /"), with "=" padding and no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);
std::string base64Encode(std::string_view bytes);

// Reads padded standard Base64. Anything else gives nullopt: a length that is not a multiple of 4, a
// character outside the alphabet (white space, line breaks and the URL-safe "-" "_" included), "=" other
// than one or two at the very end. The empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace platform
