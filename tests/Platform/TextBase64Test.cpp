/*
 * Checks platform::base64Encode and base64Decode in three ways: against fixed vectors in both
 * directions, by round-tripping every byte value at several lengths, and by rejecting malformed
 * texts. Rejection shows up as an empty optional.
 */
#include "Platform/Text/Base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    // The empty case maps empty to empty. "+/+/" covers the last two alphabet characters, and
    // three zero bytes map to "AAAA".
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:", "dXNlcjo="},
        {std::string("\xfb\xff\xbf", 3), "+/+/"},
        {std::string("\0\0\0", 3), "AAAA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::base64Encode(c.bytes), c.text);
        const auto decoded = platform::base64Decode(c.text);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.bytes);
    }
}

TEST(Base64Test, EveryByteValueRoundTripsWithoutLineBreaks) {
    // Three copies of 0..255 give 768 bytes.
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 3; ++n)
        for (int i = 0; i < 256; ++i)
            bytes.push_back(static_cast<std::uint8_t>(i));
    // Lengths 0, 97, 194, …, 679. Since 97 leaves remainder 1 when divided by 3, the lengths cycle
    // through remainders 0, 1 and 2, so every padding amount is produced.
    for (std::size_t len = 0; len <= bytes.size(); len += 97) {
        const std::span<const std::uint8_t> part(bytes.data(), len);
        const std::string text = platform::base64Encode(part);
        EXPECT_EQ(text.find('\n'), std::string::npos);
        // A multiple of four confirms that padding is always written.
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(platform::base64Decode(text), std::vector<std::uint8_t>(part.begin(), part.end()));
    }
}

TEST(Base64Test, DecodeRejectsAnythingButPaddedStandardBase64) {
    const char* cases[] = {
        "Zg",         // no padding
        "Zg=",        // short padding
        "Z===",       // three pad characters
        "====",       // padding only
        "Zg==Zg==",   // padding in the middle
        "Z=g=",       // padding between data
        "Zm9v====",   // extra block of padding
        "Zm9v\n",     // line break
        " Zm9v",      // white space
        "Zm9 v",      // white space inside
        "Zm-v",       // URL-safe alphabet
        "Zm_v",       // URL-safe alphabet
        "Zm9v!",      // garbage
        "\xc3\xa9==", // non-ASCII
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        // Each text must fail as a whole; no partial decode is accepted.
        EXPECT_FALSE(platform::base64Decode(c).has_value());
    }
}

} // namespace
