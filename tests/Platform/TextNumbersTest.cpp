/*
 * Tests the number text functions: the integer parsers, parseDoubleC, parseDecimalDouble and
 * formatDouble. Tables fix which texts each parser accepts and what value it returns. A
 * reproducible stream of 20000 random bit patterns checks that formatDouble's text reads back to
 * the same double through parseDoubleC. The format table and a few parses are rerun under a
 * comma-decimal locale to show that none of them follows it.
 */
#include "Platform/Text/Numbers.hpp"

#include "TextTestLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::LeadingPlus;

TEST(IntegerTextTest, ParseInt64ReadsAnOptionalSignAndDigitsOnly) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> value;
        std::optional<std::int64_t> valueWithoutPlus;
    };
    // The third column is for LeadingPlus::rejected, which differs from the default only on "+5".
    // Leading zeros and "-0" are accepted. Whitespace, trailing characters, an embedded NUL,
    // non-ASCII digits and values one step outside the int64 range are all rejected rather than
    // clamped.
    const Case cases[] = {
        {"0", 0, 0},
        {"5", 5, 5},
        {"+5", 5, std::nullopt},
        {"-5", -5, -5},
        {"007", 7, 7},
        {"-0", 0, 0},
        {"9223372036854775807", INT64_MAX, INT64_MAX},
        {"-9223372036854775808", INT64_MIN, INT64_MIN},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"-9223372036854775809", std::nullopt, std::nullopt},
        {"99999999999999999999999", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {" 5", std::nullopt, std::nullopt},
        {"5 ", std::nullopt, std::nullopt},
        {"5.0", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"12abc", std::nullopt, std::nullopt},
        {"\xd9\xa3", std::nullopt, std::nullopt}, // ARABIC-INDIC DIGIT THREE
        {std::string("5\0", 2), std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(platform::parseInt64(c.text), c.value);
        EXPECT_EQ(platform::parseInt64(c.text, LeadingPlus::rejected), c.valueWithoutPlus);
    }
}

TEST(IntegerTextTest, NarrowerAndUnsignedParsersCheckTheirRange) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> int32;
        std::optional<std::uint64_t> uint64;
    };
    // parseUInt64 accepts "+42" and "-0", but rejects any negative nonzero value.
    const Case cases[] = {
        {"2147483647", INT32_MAX, 2147483647u},
        {"-2147483648", INT32_MIN, std::nullopt},
        {"2147483648", std::nullopt, 2147483648u},
        {"-2147483649", std::nullopt, std::nullopt},
        {"+42", 42, 42u},
        {"-0", 0, 0u},
        {"18446744073709551615", std::nullopt, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"4a", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::parseInt32(c.text), c.int32);
        EXPECT_EQ(platform::parseUInt64(c.text), c.uint64);
    }
}

TEST(DoubleTextTest, ParseDoubleCReadsWholeTextsLikeStrtodInTheCLocale) {
    struct Case {
        std::string text;
        std::optional<double> value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Overflow gives infinity and underflow gives 0. Hex, "inf" and "Infinity" are accepted, but
    // leading or trailing whitespace and an embedded NUL are not. The NUL case splits its literal
    // so that the "7" is not taken into the escape sequence.
    const Case cases[] = {
        {"1.5", 1.5},
        {"-0.25", -0.25},
        {"+1.5", 1.5},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {".5", 0.5},
        {"5.", 5.0},
        {"42", 42.0},
        {"0x10", 16.0},
        {"inf", inf},
        {"-Infinity", -inf},
        {"1e400", inf},
        {"1e-400", 0.0},
        {std::string(80, '1'), 1.1111111111111111e79},
        {"", std::nullopt},
        {" 1.5", std::nullopt},
        {"\t1.5", std::nullopt},
        {"1.5 ", std::nullopt},
        {"1,5", std::nullopt},
        {"1.5.1", std::nullopt},
        {"abc", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"-", std::nullopt},
        {std::string("1.5\0"
                     "7",
                     5),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        EXPECT_EQ(platform::parseDoubleC(c.text), c.value);
    }
    // NaN is tested apart from the table because it never compares equal to itself.
    const auto nan = platform::parseDoubleC("nan");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

struct FormatCase {
    double value;
    const char* text;
};

// Values print as the shortest text that round-trips, with ".0" added to whole numbers. Exponent
// form starts below 1e-4 (0.0001 stays plain, 0.000099 becomes 9.9e-05) and at 1e16. The exponent
// is signed and has at least two digits. NaN of either sign prints "nan".
const FormatCase formatCases[] = {
    {1.0, "1.0"},
    {-3.0, "-3.0"},
    {0.0, "0.0"},
    {-0.0, "-0.0"},
    {12.0, "12.0"},
    {100.0, "100.0"},
    {-0.25, "-0.25"},
    {0.1, "0.1"},
    {1.0 / 3.0, "0.3333333333333333"},
    {123.456, "123.456"},
    {0.0001, "0.0001"},
    {0.00012345, "0.00012345"},
    {0.000099, "9.9e-05"},
    {1e-05, "1e-05"},
    {2.5e-07, "2.5e-07"},
    {1e15, "1000000000000000.0"},
    {9999999999999998.0, "9999999999999998.0"},
    {1e16, "1e+16"},
    {1.5e16, "1.5e+16"},
    {-1e16, "-1e+16"},
    {123456789012345680.0, "1.2345678901234568e+17"},
    {1e100, "1e+100"},
    {5e-324, "5e-324"},
    {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    {std::numeric_limits<double>::quiet_NaN(), "nan"},
    {-std::numeric_limits<double>::quiet_NaN(), "nan"},
    {std::numeric_limits<double>::infinity(), "inf"},
    {-std::numeric_limits<double>::infinity(), "-inf"},
};

void expectFormatTable() {
    for (const auto& c : formatCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::formatDouble(c.value), c.text);
        // Non-finite values are skipped here because NaN never compares equal.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(platform::parseDoubleC(platform::formatDouble(c.value)), c.value);
        }
    }
}

TEST(DoubleTextTest, FormatDoubleWritesTheShortestRoundTripText) {
    expectFormatTable();
}

TEST(DoubleTextTest, ShortestTextReadsBackToTheSameDouble) {
    std::uint64_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        // A multiply-and-add step gives a reproducible stream of 64-bit patterns.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        double d;
        const std::uint64_t bits = state;
        // memcpy reinterprets the bits as a double, reaching every exponent and subnormals.
        std::memcpy(&d, &bits, sizeof d);
        // Bit patterns that decode to NaN or infinity are skipped.
        if (!std::isfinite(d))
            continue;
        const std::string text = platform::formatDouble(d);
        ASSERT_EQ(platform::parseDoubleC(text), d) << text;
    }
}

TEST(DoubleTextTest, ParseDecimalDoubleTakesDecimalAndExponentFormsOnly) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    // Unlike parseDoubleC, this rejects inf, nan, hex forms and overflow to infinity ("1e999").
    // Underflow still gives 0.
    const std::vector<Case> cases{
        {"1.5", 1.5},
        {"-2e3", -2000},
        {"+4", 4},
        {".5", 0.5},
        {"5.", 5},
        {"1E-2", 0.01},
        {"1747979714.9479861", 1747979714.9479861},
        {"1e-400", 0.0},
        {"-0", -0.0},
        {"inf", std::nullopt},
        {"-infinity", std::nullopt},
        {"nan", std::nullopt},
        {"NaN(1)", std::nullopt},
        {"0x1p4", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::nullopt},
        {"-1e999", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"1,5", std::nullopt},
        {"+-1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto value = platform::parseDecimalDouble(c.text);
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_EQ(*value, *c.value);
            // -0.0 compares equal to 0.0, so the sign of the "-0" result is checked with signbit.
            EXPECT_EQ(std::signbit(*value), std::signbit(*c.value));
        }
    }
}

TEST(DoubleTextTest, ReadingAndWritingIgnoreTheProcessLocale) {
    textjson_testing::CommaLocale locale;
    if (!locale.cLocaleHasComma())
        GTEST_SKIP() << "de_DE.UTF-8 is not available (install the locales package)";
    expectFormatTable();
    EXPECT_EQ(platform::parseDoubleC("1.5"), 1.5);
    // "1,5" is rejected even though the C locale now writes commas.
    EXPECT_EQ(platform::parseDoubleC("1,5"), std::nullopt);
    EXPECT_EQ(platform::parseDecimalDouble("1.5"), 1.5);
    EXPECT_EQ(platform::parseDecimalDouble("1,5"), std::nullopt);
    EXPECT_EQ(platform::parseInt64("1000"), 1000);
}

} // namespace
