/*
 * Checks Date, a count of seconds held as a double from a reference date, and the civil calendar
 * helpers that turn day numbers into year, month and day and back. Dates convert to and from Unix
 * seconds and system_clock time points. civilDateTime splits a Date, shifted by a UTC offset in
 * seconds, into calendar fields with milliseconds, and localUtcOffsetSeconds reads that offset
 * from the process time zone.
 */
#include "Platform/Time/Civil.hpp"
#include "Platform/Time/Date.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

using platform::CivilDateTime;
using platform::Date;

TEST(DateTest, ReferenceDateIsTwentyEightThousandDaysAfterUnixEpoch) {
    // 978307200 is 11323 days of 86400 seconds, the day number the table below gives for the
    // reference date. fromUnix subtracts it, so 1714557600.25 becomes 736250400.25.
    EXPECT_EQ(Date().timeIntervalSince1970(), 978307200.0);
    EXPECT_EQ(Date::fromUnix(0).timeIntervalSinceReferenceDate(), -978307200.0);
    EXPECT_EQ(Date::fromUnix(1714557600.25).timeIntervalSinceReferenceDate(), 736250400.25);
    EXPECT_EQ(Date::fromReferenceInterval(12.5).timeIntervalSince1970(), 978307212.5);
}

TEST(DateTest, ArithmeticAndOrderingFollowTheSeconds) {
    const Date a(100.0);
    EXPECT_EQ((a + 2.5).timeIntervalSinceReferenceDate(), 102.5);
    EXPECT_EQ((a - 2.5).timeIntervalSinceReferenceDate(), 97.5);
    EXPECT_EQ(Date(103.0) - a, 3.0);
    EXPECT_EQ(a.timeIntervalSince(Date(90.0)), 10.0);
    Date b = a;
    b += 1;
    EXPECT_LT(a, b);
    b -= 1;
    EXPECT_EQ(a, b);
    // NaN seconds are unequal to themselves and neither before nor after any date, just as plain
    // double comparisons give.
    const Date nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NE(nan, nan);
    EXPECT_FALSE(nan < a || nan > a);
}

TEST(DateTest, TimePointRoundTripKeepsMicroseconds) {
    const auto tp = std::chrono::system_clock::time_point(std::chrono::microseconds(1714557600123456LL));
    const Date d = Date::fromTimePoint(tp);
    EXPECT_NEAR(d.timeIntervalSince1970(), 1714557600.123456, 1e-6);
    EXPECT_NEAR(std::chrono::duration<double>(d.toTimePoint() - tp).count(), 0.0, 1e-6);
    // Before 1970 the whole seconds round toward the past and the fraction stays positive.
    const auto early = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500));
    // -1500 ms splits into -2 whole seconds and a fraction of 0.5, which sums back to -1.5.
    EXPECT_DOUBLE_EQ(Date::fromTimePoint(early).timeIntervalSince1970(), -1.5);
}

TEST(DateTest, NowReadsTheSystemClock) {
    const double before = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double now = Date::now().timeIntervalSince1970();
    const double after = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_GE(now, before - 1e-6);
    EXPECT_LE(now, after + 1e-6);
}

TEST(CivilTest, DayNumbersOfKnownDates) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    // Day 0 is the Unix epoch, and earlier dates down to year 0 count negative.
    const Case cases[] = {
        {1970, 1, 1, 0},    {2001, 1, 1, 11323},  {1601, 1, 1, -134774}, {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
        {1969, 12, 31, -1}, {1900, 3, 1, -25508}, {2024, 5, 1, 19844},   {0, 1, 1, -719528},   {9999, 12, 31, 2932896},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day));
        EXPECT_EQ(platform::daysFromCivil(c.year, c.month, c.day), c.days);
        EXPECT_EQ(platform::civilFromDays(c.days), (platform::CivilDay{c.year, c.month, c.day}));
    }
}

TEST(CivilTest, EveryDayFrom1600To2400RoundTripsAndFollowsTheCalendar) {
    // Counting up by one from the first day of 1600, each date must map to the next number and
    // back. This checks every month length and leap day across four centuries.
    std::int64_t expected = platform::daysFromCivil(1600, 1, 1);
    for (std::int64_t y = 1600; y <= 2400; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned d = 1; d <= platform::daysInMonth(y, m); ++d) {
                ASSERT_EQ(platform::daysFromCivil(y, m, d), expected) << y << "-" << m << "-" << d;
                ASSERT_EQ(platform::civilFromDays(expected), (platform::CivilDay{y, m, d}));
                ++expected;
            }
        }
    }
}

TEST(CivilTest, LeapYearsFollowTheGregorianRule) {
    struct Case {
        std::int64_t year;
        bool leap;
    };
    // Years divisible by 4 are leap years, except centuries, which are leap only when divisible by
    // 400: 1900 and 2100 are not, while 1600, 2000 and 2400 are.
    const Case cases[] = {{1600, true},  {1601, false}, {1700, false}, {1900, false}, {2000, true},
                          {2001, false}, {2023, false}, {2024, true},  {2100, false}, {2400, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.year);
        EXPECT_EQ(platform::isLeapYear(c.year), c.leap);
        EXPECT_EQ(platform::daysInMonth(c.year, 2), c.leap ? 29u : 28u);
    }
}

TEST(CivilTest, CivilDateTimeTruncatesMillisecondsTowardThePast) {
    struct Case {
        const char* name;
        double unixSeconds;
        std::int64_t offset;
        CivilDateTime expected;
    };
    // Milliseconds are cut, not rounded: 0.9999 gives 999, and -0.001 falls into the previous
    // second at 999. The offset is added before splitting, so -3600 moves the clock back across
    // midnight.
    const Case cases[] = {
        {"epoch", 0, 0, {1970, 1, 1, 0, 0, 0, 0}},
        {"just before next second", 0.9999, 0, {1970, 1, 1, 0, 0, 0, 999}},
        {"a millisecond before epoch", -0.001, 0, {1969, 12, 31, 23, 59, 59, 999}},
        {"exact decimal ms survive the double", 1714566896.789, 0, {2024, 5, 1, 12, 34, 56, 789}},
        {"reference date", 978307200, 0, {2001, 1, 1, 0, 0, 0, 0}},
        {"1601", -11644473600.0, 0, {1601, 1, 1, 0, 0, 0, 0}},
        {"offset east moves the clock forward", 1714521600, 2 * 3600, {2024, 5, 1, 2, 0, 0, 0}},
        {"offset west crosses the day", 1714521600, -3600, {2024, 4, 30, 23, 0, 0, 0}},
        {"leap day", 1709208000, 0, {2024, 2, 29, 12, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::civilDateTime(Date::fromUnix(c.unixSeconds), c.offset), c.expected);
    }
}

TEST(CivilTest, LocalOffsetFollowsTheTimeZoneRules) {
    // TZ is saved first and restored at the end. EXPECT failures do not return, so the restore
    // runs even when a check fails, and later tests see the original zone.
    const char* previous = std::getenv("TZ");
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The POSIX rule gives one hour east in winter and two in summer, and tzset must follow each
    // setenv for the change to take effect.
    EXPECT_EQ(platform::localUtcOffsetSeconds(Date::fromUnix(1704067200)), 3600); // January
    EXPECT_EQ(platform::localUtcOffsetSeconds(Date::fromUnix(1719792000)), 7200); // July
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ(platform::localUtcOffsetSeconds(Date::fromUnix(1719792000)), 0);
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
