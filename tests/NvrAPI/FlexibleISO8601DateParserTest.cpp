/*
 * Tests the ISO-8601 parser, its printer and the local-time year helper. Parsing needs a T
 * separator, seconds, and a Z or numeric offset; it accepts an optional fraction and rejects
 * surrounding text. Printing writes UTC with three fraction digits, and the text reads back
 * through the parser.
 */
#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

namespace {

using nvr::FlexibleISO8601DateParser;
using platform::Date;

TEST(FlexibleISO8601DateParserTest, ParsesWithAndWithoutFractionAndNothingElse) {
    struct Case {
        std::string text;
        std::optional<Date> date;
    };
    // 2024-05-01T10:00:00Z is 1714557600 s after 1970.
    const std::vector<Case> cases{
        {"2024-05-01T10:00:00.250Z", Date::fromUnix(1714557600.25)},
        {"2024-05-01T10:00:00Z", Date::fromUnix(1714557600)},
        {"2024-05-01T12:00:00+02:00", Date::fromUnix(1714557600)},
        {"2024-05-01T12:00:00.5+02:00", Date::fromUnix(1714557600.5)},
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
        {" 2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00Z ", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
    };
    const FlexibleISO8601DateParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto date = parser.parse(c.text);
        ASSERT_EQ(date.has_value(), c.date.has_value());
        if (date) {
            // Fractions pass through a double, so values are compared to within a microsecond, not
            // exactly.
            EXPECT_NEAR(date->timeIntervalSince1970(), c.date->timeIntervalSince1970(), 1e-6);
        }
    }
}

TEST(FlexibleISO8601DateParserTest, StringIsUtcWithThreeFractionDigits) {
    EXPECT_EQ(FlexibleISO8601DateParser::string(Date::fromUnix(0)), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(FlexibleISO8601DateParser::string(Date(0)), "2001-01-01T00:00:00.000Z");
    EXPECT_EQ(FlexibleISO8601DateParser::string(Date::fromUnix(1714557600.25)), "2024-05-01T10:00:00.250Z");
    // The text reads back through the parser.
    auto back = FlexibleISO8601DateParser().parse(FlexibleISO8601DateParser::string(Date::fromUnix(1714557600.25)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, Date::fromUnix(1714557600.25));
}

// Date(0) is 2001-01-01 00:00 UTC, which under EST5 is 19:00 on the last day of 2000. Five hours
// later it is local midnight of 2001.
TEST(FlexibleISO8601DateParserTest, YearIsTakenInTheLocalTimeZone) {
    {
        nvrapi_testing::ScopedTimeZone utc("UTC0");
        EXPECT_EQ(nvr::year(Date(0)), 2001);
        EXPECT_EQ(nvr::year(Date::fromUnix(0)), 1970);
    }
    nvrapi_testing::ScopedTimeZone newYork("EST5");
    // Midnight of New Year in UTC is still the old year five hours west.
    EXPECT_EQ(nvr::year(Date(0)), 2000);
    EXPECT_EQ(nvr::year(Date(5 * 3600)), 2001);
}

} // namespace
