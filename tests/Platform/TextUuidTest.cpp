/*
 * Checks Uuid: parsing the 36-character hyphenated text, writing it back in upper case, building
 * it from 16 raw bytes or 32 hex digits, comparing and hashing by bytes, and drawing random
 * version-4 values.
 */
#include "Platform/Text/Uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace {

using platform::Uuid;

TEST(UuidTest, ParsesOnlyTheHyphenatedFormInEitherCase) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Only the 8-4-4-4-12 layout with hyphens is accepted, in either letter case. Braces, a
    // missing or extra digit, a moved hyphen, a non-hex letter, and leading or trailing characters
    // are refused.
    const Case cases[] = {
        {"123e4567-e89b-12d3-a456-426614174000", true},
        {"123E4567-E89B-12D3-A456-426614174000", true},
        {"123e4567-E89B-12d3-A456-426614174000", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"", false},
        {"123e4567e89b12d3a456426614174000", false},
        {"{123e4567-e89b-12d3-a456-426614174000}", false},
        {"123e4567-e89b-12d3-a456-42661417400", false},
        {"123e4567-e89b-12d3-a456-4266141740000", false},
        {"123e4567-e89b-12d3-a456_426614174000", false},
        {"123e456-7e89b-12d3-a456-426614174000", false},
        {"123g4567-e89b-12d3-a456-426614174000", false},
        {" 23e4567-e89b-12d3-a456-426614174000", false},
        {"123e4567-e89b-12d3-a456-42661417400 ", false},
        {"+23e4567-e89b-12d3-a456-426614174000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Uuid::parse(c.text).has_value(), c.valid);
    }
}

TEST(UuidTest, WritesUpperCaseAndKeepsTheBytes) {
    const auto u = Uuid::parse("123e4567-e89b-12d3-a456-426614174000");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "123E4567-E89B-12D3-A456-426614174000");
    // The bytes follow the text's digit pairs in order: the fourth group "a456" starts at byte 8,
    // so byte 8 is 0xA4.
    EXPECT_EQ(u->bytes()[0], 0x12);
    EXPECT_EQ(u->bytes()[15], 0x00);
    EXPECT_EQ(u->bytes()[8], 0xA4);
    const auto fromBytes = Uuid::fromBytes(u->bytes().data(), 16);
    ASSERT_TRUE(fromBytes);
    EXPECT_EQ(*fromBytes, *u);
    // fromBytes needs exactly 16 bytes; 15 or 17 give no value.
    EXPECT_FALSE(Uuid::fromBytes(u->bytes().data(), 15));
    EXPECT_FALSE(Uuid::fromBytes(u->bytes().data(), 17));
    EXPECT_TRUE(Uuid().isNil());
    EXPECT_EQ(Uuid().string(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, EqualityIgnoresTextCaseAndOrderingFollowsBytes) {
    const auto lower = Uuid::parse("abcdef00-0000-0000-0000-000000000001");
    const auto upper = Uuid::parse("ABCDEF00-0000-0000-0000-000000000001");
    const auto bigger = Uuid::parse("abcdef00-0000-0000-0000-000000000002");
    ASSERT_TRUE(lower && upper && bigger);
    EXPECT_EQ(*lower, *upper);
    // Equal values hash alike, so the set holds the lower- and upper-case parses once: three
    // inserts give two entries.
    EXPECT_EQ(std::hash<Uuid>()(*lower), std::hash<Uuid>()(*upper));
    EXPECT_LT(*lower, *bigger);
    std::unordered_set<Uuid> set{*lower, *upper, *bigger};
    EXPECT_EQ(set.size(), 2u);
}

TEST(UuidTest, RandomUuidsAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid u = Uuid::random();
        // The high nibble of byte 6 must be 4, and the top two bits of byte 8 must be 10.
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        EXPECT_EQ(u.bytes()[8] & 0xC0, 0x80);
        const std::string text = u.string();
        // Index 14 is the first digit of the third group (8 digits, a hyphen, 4 digits, a hyphen),
        // which carries the 4 from byte 6.
        EXPECT_EQ(text[14], '4');
        EXPECT_EQ(Uuid::parse(text), u);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UuidTest, DashlessHexReadsExactly32HexadecimalDigits) {
    const auto u = Uuid::fromDashlessHex("0123456789abcdef0123456789ABCDEF");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->string(), "01234567-89AB-CDEF-0123-456789ABCDEF");
    const std::string_view absent[] = {
        "0123456789abcdef0123456789ABCDE",             // 31 digits
        "0123456789abcdef0123456789ABCDEF0",           // 33 digits
        "0123456789abcdeg0123456789ABCDEF",            // a "g"
        "01234567-89ab-cdef-0123-456789abcdef",        // dashed
        "0123456789abcdef0123456789ABCDE\xEF\xBC\x91", // fullwidth digit one
        "0123456789abcdef0123456789ABCDE0\xCC\x81",    // a digit with a combining acute: still 32
        " 123456789abcdef0123456789ABCDEF",            // blank
        "",
    };
    // Each text must be refused, including ones whose bytes go on past 32 hex digits with a
    // non-ASCII scalar.
    for (auto text : absent) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Uuid::fromDashlessHex(text));
    }
}

} // namespace
