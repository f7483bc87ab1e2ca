#pragma once

// DNS-SD TXT record data: a sequence of strings, each a length byte followed by that many bytes, each string
// a "key=value" pair.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::bonjour {

struct TxtEntry {
    std::string key;   // bytes before the first "="; never empty, never holds "="
    std::string value; // bytes after it, empty when the string has no "="; not necessarily UTF-8
    bool operator==(const TxtEntry&) const = default;
};

// The entries in record order. An empty key is skipped; a key seen before (keys compare without regard to
// ASCII case) is skipped, so the first occurrence wins. A length byte that runs past the end stops the
// parse, keeping what was read before it.
std::vector<TxtEntry> splitTxtRecord(std::span<const std::uint8_t> record);

} // namespace platform::bonjour
