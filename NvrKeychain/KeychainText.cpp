/*
 * Converts between text and keychain item data. Text goes in as its raw bytes. Bytes come back as
 * text only after a byte-by-byte check that they form well-formed UTF-8, so malformed data reads
 * as absent rather than as garbled text.
 */
#include "NvrKeychain/KeychainText.hpp"

namespace nvr::keychain_text {

namespace {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8(const platform::keychain::Bytes& bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint8_t low = 0x80, high = 0xBF;
        // Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the else branch and fail: they are
        // continuation bytes, starters of overlong two-byte forms, or starters of values above
        // U+10FFFF.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // Only the second byte's range depends on the lead byte. After 0xE0 it must be at
            // least 0xA0, or the form is overlong. After 0xED it must be at most 0x9F, or it
            // encodes a surrogate; for example, ED A0 80 fails.
            if (b == 0xE0)
                low = 0xA0;
            else if (b == 0xED)
                high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0)
                low = 0x90;
            else if (b == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // Checked before any indexing, so a sequence cut off at the end fails instead of reading
        // past the data.
        if (n - i < length)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += length;
    }
    return true;
}

} // namespace

platform::keychain::Bytes utf8Bytes(std::string_view text) {
    return platform::keychain::Bytes(text.begin(), text.end());
}

std::optional<std::string> utf8Text(const std::optional<platform::keychain::Bytes>& data) {
    if (!data || !isWellFormedUtf8(*data))
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

} // namespace nvr::keychain_text
