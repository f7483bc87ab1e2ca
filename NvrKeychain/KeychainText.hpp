#pragma once

#include "Platform/Keychain/Keychain.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace nvr::keychain_text {

// The bytes of a text as stored in an item's data.
platform::keychain::Bytes utf8Bytes(std::string_view text);

// The data as text, or nothing when it is missing or not well-formed UTF-8.
std::optional<std::string> utf8Text(const std::optional<platform::keychain::Bytes>& data);

} // namespace nvr::keychain_text
