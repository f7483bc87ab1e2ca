/*
 * Checks that the internet date-time reader takes the full form with a 'T', seconds and a 'Z' or
 * numeric offset, and refuses each variant listed. It also checks that the writer produces UTC
 * with a 'Z' and three truncated fraction digits. Parse cases compare the instant as seconds since
 * 1970 within a microsecond, and the fraction mode decides whether a fraction must, must not or
 * may appear. A seeded walk over millisecond instants from 1601 to 2400 formats, parses and
 * formats again, so any drift between writer and reader shows as changed text.
 */
#include "Platform/Time/Iso8601.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::Date;
using platform::formatInternetDateTime;
using platform::FractionalSeconds;
using platform::parseInternetDateTime;

// One reading: the text and the Unix seconds it names, or no value when the text must be refused.
struct ParseCase {
    const char* text;
    std::optional<double> unixSeconds; // for FractionalSeconds::either
};

TEST(Iso8601ParseTest, ReadsInternetDateTimesAndRejectsEverythingElse) {
    // Offsets are subtracted to reach UTC and may carry the instant into another year:
    // 2024-01-01T00:30+01:00 is 2023-12-31T23:30Z, 1704067200 - 1800 = 1704065400, and
    // 10:00:00.5+05:30 is 04:30:00.5Z, 1714557600 - 19800 + 0.5.
    const ParseCase cases[] = {
        {"2024-05-01T10:00:00.250Z", 1714557600.25},
        {"2024-05-01T10:00:00Z", 1714557600},
        {"1970-01-01T00:00:00Z", 0},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2001-01-01T00:00:00Z", 978307200},
        {"1601-01-01T00:00:00Z", -11644473600.0},
        {"1969-12-31T23:59:59.999Z", -0.001},
        {"0000-01-01T00:00:00Z", -62167219200.0},
        {"9999-12-31T23:59:59Z", 253402300799.0},
        // calendar checks
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"1900-02-29T12:00:00Z", std::nullopt},
        {"2024-02-30T12:00:00Z", std::nullopt},
        {"2024-04-31T12:00:00Z", std::nullopt},
        {"2024-13-01T12:00:00Z", std::nullopt},
        {"2024-00-10T12:00:00Z", std::nullopt},
        {"2024-01-00T12:00:00Z", std::nullopt},
        {"2024-01-32T12:00:00Z", std::nullopt},
        {"2024-01-01T24:00:00Z", std::nullopt},
        {"2024-01-01T23:60:00Z", std::nullopt},
        {"2024-01-01T23:59:60Z", std::nullopt},
        // zones
        {"2024-05-01T12:00:00+02:00", 1714557600},
        {"2024-05-01T08:30:00-01:30", 1714557600},
        {"2024-05-01T10:00:00-00:00", 1714557600},
        {"2024-05-01T10:00:00+00:00", 1714557600},
        {"2024-01-01T00:30:00+01:00", 1704065400},
        {"2023-12-31T23:30:00-01:00", 1704069000},
        {"2024-05-01T10:00:00.5+05:30", 1714537800.5},
        {"2024-05-01T10:00:00+24:00", std::nullopt},
        {"2024-05-01T10:00:00+02:60", std::nullopt},
        {"2024-05-01T10:00:00+0200", std::nullopt},
        {"2024-05-01T10:00:00+02", std::nullopt},
        {"2024-05-01T10:00:00+02:00Z", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},
        {"2024-05-01T10:00:00.250", std::nullopt},
        // layout
        {"2024-05-01", std::nullopt},
        {"", std::nullopt},
        {"2024-05-01t10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00z", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {" 2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00Z ", std::nullopt},
        {"2024-5-01T10:00:00Z", std::nullopt},
        {"+2024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00Z", std::nullopt},
        {"2024-05-01T10:00:00.Z", std::nullopt},
        {"2024-05-01T10:00:00,5Z", std::nullopt},
        {"2024-05-01T10:00:00.5.5Z", std::nullopt},
        {"2024-05-01T1a:00:00Z", std::nullopt},
        {"20240501T100000Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The one-argument call reads texts with or without a fraction, so each case here is
        // judged only on layout, date and zone.
        const auto d = parseInternetDateTime(c.text);
        // ASSERT ends the case on a mismatch, so an empty expectation is never dereferenced below.
        ASSERT_EQ(d.has_value(), c.unixSeconds.has_value());
        if (d)
            EXPECT_NEAR(d->timeIntervalSince1970(), *c.unixSeconds, 1e-6);
    }
}

TEST(Iso8601ParseTest, FractionModeDecidesWhichFormsAreRead) {
    struct Case {
        const char* text;
        FractionalSeconds mode;
        bool parses;
    };
    // A text without a fraction fails under required whatever its zone, and any fraction fails
    // under without, even before an offset.
    const Case cases[] = {
        {"2024-05-01T10:00:00.250Z", FractionalSeconds::required, true},
        {"2024-05-01T10:00:00.250Z", FractionalSeconds::without, false},
        {"2024-05-01T10:00:00.250Z", FractionalSeconds::either, true},
        {"2024-05-01T10:00:00Z", FractionalSeconds::required, false},
        {"2024-05-01T10:00:00Z", FractionalSeconds::without, true},
        {"2024-05-01T10:00:00Z", FractionalSeconds::either, true},
        {"2024-05-01T10:00:00+01:00", FractionalSeconds::required, false},
        {"2024-05-01T10:00:00.1+01:00", FractionalSeconds::without, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " mode " + std::to_string(static_cast<int>(c.mode)));
        EXPECT_EQ(parseInternetDateTime(c.text, c.mode).has_value(), c.parses);
    }
}

TEST(Iso8601ParseTest, FractionsOfOneToNineDigitsKeepTheirValue) {
    const double base = 1714557600.0;
    const char* fractions[] = {"1", "12", "123", "1234", "12345", "123456", "1234567", "12345678", "123456789"};
    // Each length from one to nine digits must read as the decimal it spells, e.g. "1234" as
    // 0.1234 s after 10:00:00.
    for (const char* f : fractions) {
        SCOPED_TRACE(f);
        const std::string text = std::string("2024-05-01T10:00:00.") + f + "Z";
        const auto d = parseInternetDateTime(text);
        ASSERT_TRUE(d);
        const double expected = std::stod(std::string("0.") + f);
        // Seconds since 2001 are ~7e8 here, so the double resolves ~1e-7 s.
        EXPECT_NEAR(d->timeIntervalSince1970() - base, expected, 2e-7);
    }
    // Digits past the ninth are accepted and change nothing.
    const auto nine = parseInternetDateTime("2024-05-01T10:00:00.123456789Z");
    const auto twelve = parseInternetDateTime("2024-05-01T10:00:00.123456789999Z");
    ASSERT_TRUE(nine && twelve);
    // Equality is exact, so the extra digits may not even nudge the stored double.
    EXPECT_EQ(*nine, *twelve);
}

TEST(Iso8601FormatTest, WritesUtcWithThreeTruncatedFractionDigits) {
    struct Case {
        const char* name;
        Date date;
        FractionalSeconds mode;
        const char* text;
    };
    // 1714566896.789 is 9296 s after 10:00, so 12:34:56.789; .7899 and .9999 are cut to .789 and
    // .999, never carried into the next second. -0.001 goes to the second before the epoch, not
    // toward zero, and years outside 0000-9999 get a sign.
    const Case cases[] = {
        {"unix epoch", Date::fromUnix(0), FractionalSeconds::required, "1970-01-01T00:00:00.000Z"},
        {"reference date", Date(), FractionalSeconds::required, "2001-01-01T00:00:00.000Z"},
        {"1601", Date::fromUnix(-11644473600.0), FractionalSeconds::required, "1601-01-01T00:00:00.000Z"},
        {"milliseconds", Date::fromUnix(1714566896.789), FractionalSeconds::required, "2024-05-01T12:34:56.789Z"},
        {"sub-millisecond truncated", Date::fromUnix(1714566896.7899), FractionalSeconds::required,
         "2024-05-01T12:34:56.789Z"},
        {"never rounds into the next second", Date::fromUnix(1714566896.9999), FractionalSeconds::required,
         "2024-05-01T12:34:56.999Z"},
        {"before 1970", Date::fromUnix(-0.001), FractionalSeconds::required, "1969-12-31T23:59:59.999Z"},
        {"leap day", Date::fromUnix(1709208000.25), FractionalSeconds::required, "2024-02-29T12:00:00.250Z"},
        {"without fraction", Date::fromUnix(1714566896.789), FractionalSeconds::without, "2024-05-01T12:34:56Z"},
        {"either means with", Date::fromUnix(0.5), FractionalSeconds::either, "1970-01-01T00:00:00.500Z"},
        {"five-digit year", Date::fromUnix(253402300800.0), FractionalSeconds::required, "+10000-01-01T00:00:00.000Z"},
        {"negative year", Date::fromUnix(-62198755200.0), FractionalSeconds::without, "-0001-01-01T00:00:00Z"},
        {"NaN writes the Unix epoch", Date(std::numeric_limits<double>::quiet_NaN()), FractionalSeconds::required,
         "1970-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatInternetDateTime(c.date, c.mode), c.text);
        // The buffer overload must write the same text, and its returned count, not a terminating
        // null, marks where it ends.
        char buf[platform::internetDateTimeMaxLength];
        const std::size_t n = formatInternetDateTime(c.date, c.mode, buf);
        EXPECT_EQ(std::string(buf, n), c.text);
    }
}

TEST(Iso8601FormatTest, MillisecondDatesRoundTripExactlyFrom1601To2400) {
    // A fixed pseudo-random walk over milliseconds since 1970, from 1601 to 2400.
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const std::int64_t lo = -11644473600000LL;
    const std::int64_t hi = 13569465600000LL;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        // The top 53 bits, reduced modulo the span, give a millisecond count in [lo, hi).
        const std::int64_t ms = lo + static_cast<std::int64_t>((state >> 11) % static_cast<std::uint64_t>(hi - lo));
        // The division yields only the nearest double to the millisecond, so the checks below ask
        // that a second parse and format change nothing.
        const Date d = Date::fromUnix(static_cast<double>(ms) / 1000.0);
        const std::string text = formatInternetDateTime(d);
        const auto back = parseInternetDateTime(text, FractionalSeconds::required);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(formatInternetDateTime(*back), text);
        // Values reach about 1.2e10 s, where adjacent doubles lie about 2e-6 s apart, so 1e-5
        // allows a few steps of rounding.
        ASSERT_NEAR(back->timeIntervalSince1970(), static_cast<double>(ms) / 1000.0, 1e-5) << text;
    }
}

} // namespace
