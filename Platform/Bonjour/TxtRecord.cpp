/*
 * Parses TXT rdata into key/value entries by walking its length-prefixed strings. Empty keys and
 * repeated keys are dropped. sameKey supplies the case-insensitive comparison used to find
 * repeats.
 */
#include "Platform/Bonjour/TxtRecord.hpp"

#include <algorithm>
#include <string_view>

namespace platform::bonjour {
namespace {

bool sameKey(std::string_view a, std::string_view b) {
    // Folds only ASCII A–Z, so bytes above 127 must match exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

std::vector<TxtEntry> splitTxtRecord(std::span<const std::uint8_t> record) {
    std::vector<TxtEntry> entries;
    std::size_t offset = 0;
    while (offset < record.size()) {
        const std::size_t length = record[offset++];
        // Compares against the bytes remaining, so the check cannot overflow. For example, {5,
        // 'a', 'b'} has 5 > 2 and stops with no entries.
        if (length > record.size() - offset)
            break;
        std::string_view text(reinterpret_cast<const char*>(record.data() + offset), length);
        offset += length;
        const auto equals = text.find('=');
        // With no "=", substr(0, npos) takes the whole string: "flag" gives key "flag" and an
        // empty value.
        auto key = text.substr(0, equals);
        if (key.empty())
            continue;
        // RFC 6763: keys are case-insensitive and only the first occurrence of a key counts.
        if (std::any_of(entries.begin(), entries.end(), [&](const TxtEntry& e) { return sameKey(e.key, key); }))
            continue;
        entries.push_back({std::string(key),
                           equals == std::string_view::npos ? std::string() : std::string(text.substr(equals + 1))});
    }
    return entries;
}

} // namespace platform::bonjour
