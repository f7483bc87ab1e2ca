/*
 * Tests formatByteCount, formatSpan and formatRelativeTime. A byte-count table fixes exact texts
 * for both count styles and chosen unit sets. A seeded random test produces counts of every length
 * from 1 to 19 digits and formats each one with every unit set. It parses each text back with
 * splitByteText and checks the grouping against groupedByHand and the rounding against the raw
 * count. The byte table and one span are then rerun under a comma-decimal process locale to show
 * that the output does not follow it.
 */
#include "Platform/Text/DisplayFormat.hpp"

#include "TextTestLocale.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

using platform::ByteCountStyle;
using platform::ByteUnits;
using platform::Date;
using platform::SpanUnits;

struct ByteCase {
    std::int64_t bytes;
    ByteCountStyle style;
    ByteUnits units;
    const char* text;
};

// Leaves out PB and EB, so large counts stay in TB: 2^51 bytes binary is 2048 TB.
constexpr ByteUnits diskUnits = ByteUnits::bytes | ByteUnits::kb | ByteUnits::mb | ByteUnits::gb | ByteUnits::tb;

// Decimal divides by 1000 and binary by 1024. KB shows whole numbers (1499 → 1 KB, 1500 → 2 KB).
// MB shows one fraction digit (1.5 MB) and GB two (1.23 GB). 999500 rounds to 1000 KB and so moves
// up to 1 MB. Zero reads "Zero KB" unless only bytes are allowed.
const ByteCase byteCases[] = {
    {0, ByteCountStyle::decimal, ByteUnits::all, "Zero KB"},
    {0, ByteCountStyle::binary, ByteUnits::all, "Zero KB"},
    {0, ByteCountStyle::binary, ByteUnits::bytes, "Zero bytes"},
    {1, ByteCountStyle::decimal, ByteUnits::all, "1 byte"},
    {2, ByteCountStyle::decimal, ByteUnits::all, "2 bytes"},
    {512, ByteCountStyle::decimal, ByteUnits::all, "512 bytes"},
    {999, ByteCountStyle::decimal, ByteUnits::all, "999 bytes"},
    {1000, ByteCountStyle::decimal, ByteUnits::all, "1 KB"},
    {1499, ByteCountStyle::decimal, ByteUnits::all, "1 KB"},
    {1500, ByteCountStyle::decimal, ByteUnits::all, "2 KB"},
    {999499, ByteCountStyle::decimal, ByteUnits::all, "999 KB"},
    {999500, ByteCountStyle::decimal, ByteUnits::all, "1 MB"},
    {1500000, ByteCountStyle::decimal, ByteUnits::all, "1.5 MB"},
    {1000000000, ByteCountStyle::decimal, ByteUnits::all, "1 GB"},
    {1234567890, ByteCountStyle::decimal, ByteUnits::all, "1.23 GB"},
    {1500000000000, ByteCountStyle::decimal, ByteUnits::all, "1.5 TB"},
    {1500000000000000, ByteCountStyle::decimal, ByteUnits::all, "1.5 PB"},
    {std::numeric_limits<std::int64_t>::max(), ByteCountStyle::decimal, ByteUnits::all, "9.22 EB"},
    {-1500000, ByteCountStyle::decimal, ByteUnits::all, "-1.5 MB"},
    {-1, ByteCountStyle::decimal, ByteUnits::all, "-1 byte"},
    {std::numeric_limits<std::int64_t>::min(), ByteCountStyle::decimal, ByteUnits::all, "-9.22 EB"},
    {1000, ByteCountStyle::binary, ByteUnits::all, "1,000 bytes"},
    {1023, ByteCountStyle::binary, ByteUnits::all, "1,023 bytes"},
    {1024, ByteCountStyle::binary, ByteUnits::all, "1 KB"},
    {1536, ByteCountStyle::binary, ByteUnits::all, "2 KB"},
    {1048575, ByteCountStyle::binary, ByteUnits::all, "1 MB"},
    {1572864, ByteCountStyle::binary, ByteUnits::all, "1.5 MB"},
    {1610612736, ByteCountStyle::binary, ByteUnits::all, "1.5 GB"},
    {1099511627776, ByteCountStyle::binary, ByteUnits::all, "1 TB"},
    // Disk units stop at TB.
    {2251799813685248, ByteCountStyle::binary,
     ByteUnits::bytes | ByteUnits::kb | ByteUnits::mb | ByteUnits::gb | ByteUnits::tb, "2,048 TB"},
    {2251799813685248, ByteCountStyle::binary, ByteUnits::all, "2 PB"},
    {123456789, ByteCountStyle::decimal, ByteUnits::bytes, "123,456,789 bytes"},
    {1500, ByteCountStyle::decimal, ByteUnits::mb, "0 MB"},
    {2500000, ByteCountStyle::decimal, ByteUnits::kb | ByteUnits::gb, "2,500 KB"},
    // Leading groups of two digits.
    {10, ByteCountStyle::binary, ByteUnits::all, "10 bytes"},
    {42LL << 30, ByteCountStyle::binary, diskUnits, "42 GB"},
    {15LL << 40, ByteCountStyle::binary, diskUnits, "15 TB"},
    {12345, ByteCountStyle::binary, ByteUnits::bytes, "12,345 bytes"},
    {12345678, ByteCountStyle::decimal, ByteUnits::bytes, "12,345,678 bytes"},
    {99999, ByteCountStyle::decimal, ByteUnits::bytes, "99,999 bytes"},
    {-12345, ByteCountStyle::decimal, ByteUnits::bytes, "-12,345 bytes"},
    {1234, ByteCountStyle::decimal, ByteUnits::bytes, "1,234 bytes"},
    {123456, ByteCountStyle::decimal, ByteUnits::bytes, "123,456 bytes"},
    {std::numeric_limits<std::int64_t>::max(), ByteCountStyle::decimal, ByteUnits::bytes,
     "9,223,372,036,854,775,807 bytes"},
};

// Shared by two tests, so the same table is checked under the default locale and under the comma
// locale.
void expectByteTable() {
    for (const auto& c : byteCases) {
        SCOPED_TRACE(std::to_string(c.bytes) + (c.style == ByteCountStyle::binary ? " binary" : " decimal"));
        EXPECT_EQ(platform::formatByteCount(c.bytes, c.style, c.units), c.text);
    }
}

TEST(ByteCountFormatTest, FollowsTheWrittenRuleInBothCountStyles) {
    expectByteTable();
}

// The whole part of a byte-count text: its digits with "," between groups of three from the right.
std::string groupedByHand(std::string_view digits) {
    // A comma goes before index i when the digits left from i are a multiple of three. For
    // "1234567" (size 7), that happens at i=1 (6 left) and i=4 (3 left), giving "1,234,567".
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Reads "[-]W[.F] unit" back: the sign, the whole digits as written (commas kept), the fraction digits, the unit.
struct ByteText {
    bool negative = false;
    std::string whole;
    std::string fraction;
    std::string unit;
};

// "-1.5 MB" gives negative, whole "1", fraction "5", unit "MB". Text without leading digits, such
// as "Zero KB", or with no space before the unit yields nullopt.
std::optional<ByteText> splitByteText(const std::string& text) {
    ByteText t;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') {
        t.negative = true;
        ++i;
    }
    while (i < text.size() && (std::isdigit(static_cast<unsigned char>(text[i])) || text[i] == ','))
        t.whole += text[i++];
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            t.fraction += text[i++];
    }
    if (i >= text.size() || text[i] != ' ' || t.whole.empty())
        return std::nullopt;
    t.unit = text.substr(i + 1);
    return t;
}

TEST(ByteCountFormatTest, GroupsTheWholePartByThreesFromTheRightForEveryDigitCount) {
    static constexpr const char* unitNames[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    // The fixed seed makes the random counts the same on every run.
    std::mt19937_64 random(34);
    for (int digitCount = 1; digitCount <= 19; ++digitCount) {
        // The range for d digits is [10^(d-1), 10^d − 1]. The 19-digit range is capped at
        // INT64_MAX because 10^19 − 1 does not fit.
        const std::uint64_t low = digitCount == 1 ? 1 : static_cast<std::uint64_t>(std::pow(10.0L, digitCount - 1));
        const std::uint64_t high = digitCount == 19
                                       ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                       : static_cast<std::uint64_t>(std::pow(10.0L, digitCount)) - 1;
        std::uniform_int_distribution<std::uint64_t> pick(low, high);
        for (int n = 0; n < 40; ++n) {
            const auto magnitude = static_cast<std::int64_t>(pick(random));
            // Every fourth count is negated.
            const std::int64_t bytes = n % 4 == 3 ? -magnitude : magnitude;
            for (const auto style : {ByteCountStyle::decimal, ByteCountStyle::binary}) {
                const long double base = style == ByteCountStyle::binary ? 1024.0L : 1000.0L;
                // Every integer from 1 up to the value of ByteUnits::all is tried as a unit set.
                for (unsigned set = 1; set <= static_cast<unsigned>(ByteUnits::all); ++set) {
                    const auto units = static_cast<ByteUnits>(set);
                    const std::string text = platform::formatByteCount(bytes, style, units);
                    SCOPED_TRACE(std::to_string(bytes) + " style " + std::to_string(static_cast<int>(style)) +
                                 " units " + std::to_string(set) + ": " + text);
                    const auto parts = splitByteText(text);
                    ASSERT_TRUE(parts);
                    EXPECT_EQ(parts->negative, bytes < 0);

                    std::string digits;
                    for (char c : parts->whole)
                        if (c != ',')
                            digits += c;
                    ASSERT_FALSE(digits.empty());
                    // Rejects leading zeros, except for a lone "0" such as "0 MB" when only MB is
                    // allowed.
                    EXPECT_TRUE(digits == "0" || digits.front() != '0');
                    EXPECT_EQ(parts->whole, groupedByHand(digits));

                    if (set == static_cast<unsigned>(ByteUnits::bytes)) {
                        // Bytes only: every digit of the count is shown.
                        EXPECT_EQ(digits, std::to_string(magnitude));
                        // Only a count of exactly 1 takes the singular "byte".
                        EXPECT_EQ(parts->unit, magnitude == 1 ? "byte" : "bytes");
                        continue;
                    }
                    // In any unit, the shown value is the count to within half its last shown digit.
                    int unit = -1;
                    // Maps the unit name to its power of the base: "byte"/"bytes" is 0 and EB is
                    // 6.
                    for (int u = 0; u < 7; ++u)
                        if (parts->unit == unitNames[u] || (u == 0 && parts->unit == "byte"))
                            unit = u;
                    ASSERT_GE(unit, 0);
                    EXPECT_TRUE(contains(units, static_cast<ByteUnits>(1u << unit)));
                    const long double shown =
                        std::stold(digits + "." + (parts->fraction.empty() ? "0" : parts->fraction));
                    const long double unitSize = std::pow(base, unit);
                    // Bytes and KB are whole (±0.5), MB has one decimal (±0.05), and GB and above
                    // have two (±0.005). Example: 1,234,567,890 decimal shows 1.23 GB against
                    // 1.23456789, a difference of 0.0046, which is within 0.005.
                    const long double halfStep = 0.5L * std::pow(10.0L, -(unit <= 1 ? 0 : unit == 2 ? 1 : 2));
                    // The factor 1.000001 absorbs long double rounding in the division.
                    EXPECT_LE(std::fabs(shown - static_cast<long double>(magnitude) / unitSize), halfStep * 1.000001L);
                }
            }
        }
    }
}

TEST(SpanFormatTest, ShowsAtMostTheRequestedNumberOfNonZeroUnits) {
    struct Case {
        double seconds;
        SpanUnits units;
        int maxUnits;
        std::optional<std::string> text;
    };
    const SpanUnits dh = SpanUnits::days | SpanUnits::hours;
    const SpanUnits dhm = dh | SpanUnits::minutes;
    // A remainder below the smallest allowed unit is dropped, not rounded: 2 days plus 3599 s
    // reads "2 days", and 1800 s with days/hours reads "0 hours". With minutes allowed but
    // maxUnits 2, only the two largest nonzero units appear. NaN, infinity, maxUnits 0 and an
    // empty unit set give nullopt.
    const Case cases[] = {
        {3 * 86400 + 4 * 3600, dh, 2, "3 days, 4 hours"},
        {86400, dh, 2, "1 day"},
        {3600, dh, 2, "1 hour"},
        {86400 + 3600, dh, 2, "1 day, 1 hour"},
        {2 * 86400 + 3599, dh, 2, "2 days"},
        {1800, dh, 2, "0 hours"},
        {0, dh, 2, "0 hours"},
        {40 * 86400 + 7200.9, dh, 2, "40 days, 2 hours"},
        {3 * 86400 + 4 * 3600 + 300, dhm, 2, "3 days, 4 hours"},
        {3 * 86400 + 300, dhm, 2, "3 days, 5 minutes"},
        {90000, dh, 1, "1 day"},
        {61.9, SpanUnits::seconds, 2, "61 seconds"},
        {61, SpanUnits::minutes | SpanUnits::seconds, 2, "1 minute, 1 second"},
        {-3600, dh, 2, "-1 hour"},
        {std::numeric_limits<double>::quiet_NaN(), dh, 2, std::nullopt},
        {std::numeric_limits<double>::infinity(), dh, 2, std::nullopt},
        {3600, dh, 0, std::nullopt},
        {3600, static_cast<SpanUnits>(0), 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(platform::formatSpan(c.seconds, c.units, c.maxUnits), c.text);
    }
}

TEST(RelativeTimeFormatTest, NamesTheLargestUnitReachedInThePastOrFuture) {
    const Date ref(700000000.0);
    const double day = 86400;
    struct Case {
        double offset;
        const char* text;
    };
    // Offsets under one second either way read "now", and NaN does too. Units truncate: 7199 s is
    // "1 hour". Weeks run from 7 to 29 days (29/7 → 4), months from 30 days (364 days → 12), and
    // years from 365 days.
    const Case cases[] = {
        {0, "now"},
        {0.5, "now"},
        {-0.999, "now"},
        {-1, "1 second ago"},
        {-59, "59 seconds ago"},
        {-60, "1 minute ago"},
        {-7199, "1 hour ago"},
        {-7200, "2 hours ago"},
        {300, "in 5 minutes"},
        {1, "in 1 second"},
        {-day, "1 day ago"},
        {-6 * day, "6 days ago"},
        {-7 * day, "1 week ago"},
        {-29 * day, "4 weeks ago"},
        {-30 * day, "1 month ago"},
        {-364 * day, "12 months ago"},
        {-365 * day, "1 year ago"},
        {2 * 365 * day, "in 2 years"},
        {std::numeric_limits<double>::quiet_NaN(), "now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::formatRelativeTime(ref + c.offset, ref), c.text);
    }
    // 7300 s ago reads "2 hours ago" until it reaches 10800 s, which leaves ample margin between
    // the two clock reads.
    EXPECT_EQ(platform::formatRelativeTimeFromNow(Date::now() - 7300), "2 hours ago");
}

TEST(ByteCountFormatTest, TextsIgnoreTheProcessLocale) {
    textjson_testing::CommaLocale locale;
    // Skips rather than fails when the C library cannot be switched to comma decimals.
    if (!locale.cLocaleHasComma())
        GTEST_SKIP() << "de_DE.UTF-8 is not available (install the locales package)";
    expectByteTable();
    // formatSpan with its default arguments must still write plain text under the comma locale.
    EXPECT_EQ(platform::formatSpan(3 * 86400 + 4 * 3600), "3 days, 4 hours");
}

} // namespace
