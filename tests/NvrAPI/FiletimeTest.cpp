/*
 * Tests two paths between FILETIME ticks and Date; ticks are 100 ns units counted from 1601.
 * WindowsFiletime goes through Unix seconds, and FiletimeTicks goes through seconds since the 2001
 * reference date. The tests pin the epoch constants, exact conversion at each epoch, truncation
 * toward zero, and how many ticks each path can lose in a round trip. They also check
 * std::out_of_range for dates with no tick count, the clock, and time text under a time zone and
 * locale set by scoped guards.
 */
#include "NvrAPI/FiletimeTicks.hpp"
#include "NvrAPI/WindowsFiletime.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using platform::Date;
namespace FiletimeTicks = nvr::FiletimeTicks;
namespace WindowsFiletime = nvr::WindowsFiletime;

// The FILETIME epoch in Unix seconds, which is kFiletimeOf1970 divided by ten million and negated.
constexpr double kUnix1601 = -11644473600.0;

TEST(FiletimeTest, ConstantsMatchTheirEpochs) {
    EXPECT_EQ(nvr::kFiletimeOfReftime, 126227808000000000);
    EXPECT_EQ(nvr::kFiletimeOf1970, 116444736000000000);
    EXPECT_EQ(nvr::kFiletimeUnitsPerSecond, 10000000);
    EXPECT_EQ(FiletimeTicks::refTimeOffset, nvr::kFiletimeOfReftime);
    EXPECT_EQ(FiletimeTicks::unitsPerMinute, 60 * FiletimeTicks::unitsPerSecond);
    EXPECT_EQ(FiletimeTicks::unitsPerHour, 60 * FiletimeTicks::unitsPerMinute);
    EXPECT_EQ(FiletimeTicks::unitsPerDay, 24 * FiletimeTicks::unitsPerHour);
    // 146097 days from 1601 to 2001, and 1970 lies 978307200 s before 2001.
    EXPECT_EQ(nvr::kFiletimeOfReftime, 146097 * FiletimeTicks::unitsPerDay);
    EXPECT_EQ(nvr::kFiletimeOfReftime - nvr::kFiletimeOf1970, 978307200 * nvr::kFiletimeUnitsPerSecond);
}

// Date(0) is the 2001 reference date, so FiletimeTicks maps it exactly to kFiletimeOfReftime. Each
// epoch converts exactly in both directions.
TEST(FiletimeTest, EpochsConvertExactlyBothWays) {
    EXPECT_EQ(WindowsFiletime::date(0), Date::fromUnix(kUnix1601));
    EXPECT_EQ(WindowsFiletime::ticks(Date::fromUnix(0)), nvr::kFiletimeOf1970);
    EXPECT_EQ(WindowsFiletime::date(nvr::kFiletimeOf1970), Date::fromUnix(0));
    EXPECT_EQ(WindowsFiletime::ticks(Date::fromUnix(kUnix1601)), 0);
    EXPECT_EQ(FiletimeTicks::fromDate(Date(0)), nvr::kFiletimeOfReftime);
    EXPECT_EQ(FiletimeTicks::date(nvr::kFiletimeOfReftime), Date(0));
    EXPECT_EQ(FiletimeTicks::date(0), Date::fromUnix(kUnix1601));
    EXPECT_EQ(FiletimeTicks::fromDate(Date::fromUnix(0)), nvr::kFiletimeOf1970);
}

TEST(FiletimeTest, DatesToTicksTruncateTowardZero) {
    struct Case {
        const char* name;
        double secondsSince2001;
        std::int64_t ticksAfterReference;
    };
    // Nearest would give 2, -1, 1 and -2; floor would give -1 for the negative fractions.
    const std::vector<Case> cases{
        {"1.75 ticks after", 1.75e-7, 1},
        {"0.75 ticks before", -0.75e-7, 0},
        {"1.5 ticks before", -1.5e-7, -1},
        {"2.5 ticks before", -2.5e-7, -2},
        {"one day after", 86400.0, FiletimeTicks::unitsPerDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Expected counts are offsets from the 2001 tick count, so 1.75e-7 s after 2001 is
        // kFiletimeOfReftime + 1.
        EXPECT_EQ(FiletimeTicks::fromDate(Date(c.secondsSince2001)), nvr::kFiletimeOfReftime + c.ticksAfterReference);
    }
    // Through 1970 the double counts from 1601: one ulp there (2^-19 s) is 19.07 ticks.
    EXPECT_EQ(WindowsFiletime::ticks(Date(-12622780800.0 + 0x1p-19)), 19);
    // Before 1601 the count goes negative and still truncates toward zero: -19.07 ticks gives -19,
    // not -20.
    EXPECT_EQ(WindowsFiletime::ticks(Date(-12622780800.0 - 0x1p-19)), -19);
}

TEST(FiletimeTest, RoundTripsOfPresentDayTicksStayWithinTheirPrecision) {
    struct Case {
        const char* name;
        std::int64_t ticks;
    };
    const std::vector<Case> cases{
        {"2024-05-01 10:00:00.1234567", 133590312001234567},
        {"2026-12-13 odd ticks", 134100000000000001},
        {"2038-01-19", 137919572470000000},
        {"2001 plus one tick", nvr::kFiletimeOfReftime + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Through 1601-based seconds a present-day double keeps ~2 us: a few tens of ticks.
        EXPECT_LE(std::llabs(WindowsFiletime::ticks(WindowsFiletime::date(c.ticks)) - c.ticks), 40);
        // Through 2001-based seconds it keeps ~0.1 us: one or two ticks.
        EXPECT_LE(std::llabs(FiletimeTicks::fromDate(FiletimeTicks::date(c.ticks)) - c.ticks), 2);
        // For the same tick count, the two paths give dates within 5 microseconds of each other.
        EXPECT_LE(std::abs(WindowsFiletime::date(c.ticks) - FiletimeTicks::date(c.ticks)), 5e-6);
    }
}

// NaN and the infinities have no tick count, so they throw instead of wrapping to some int64.
TEST(FiletimeTest, ValuesOutsideTheTickRangeFailInsteadOfWrapping) {
    const double nan = std::nan("");
    EXPECT_THROW(WindowsFiletime::ticks(Date(nan)), std::out_of_range);
    EXPECT_THROW(FiletimeTicks::fromDate(Date(nan)), std::out_of_range);
    EXPECT_THROW(WindowsFiletime::ticks(Date(INFINITY)), std::out_of_range);
    EXPECT_THROW(FiletimeTicks::fromDate(Date(-INFINITY)), std::out_of_range);
    // About the year 31000: the product fits, the sum with the offset does not.
    EXPECT_THROW(FiletimeTicks::fromDate(Date(9.2e11)), std::out_of_range);
    // 1e12 s times ten million is 1e19, which is above the int64 maximum of about 9.22e18.
    EXPECT_THROW(WindowsFiletime::ticks(Date(1e12)), std::out_of_range);
    // The largest tick count still has a date, and the smallest ones fall back to double arithmetic.
    EXPECT_NEAR(FiletimeTicks::date(INT64_MAX).timeIntervalSinceReferenceDate(),
                (9223372036854775807.0 - 126227808000000000.0) / 1e7, 1.0);
    EXPECT_NEAR(FiletimeTicks::date(INT64_MIN).timeIntervalSinceReferenceDate(),
                (-9223372036854775808.0 - 126227808000000000.0) / 1e7, 1.0);
    EXPECT_NEAR(WindowsFiletime::date(INT64_MIN).timeIntervalSince1970(), -9223372036854775808.0 / 1e7 + kUnix1601,
                1.0);
}

// Placing FiletimeTicks::now between two fromDate readings of Date::now checks the order of the
// values without fixing any value.
TEST(FiletimeTest, NowLiesBetweenTwoReadingsOfTheClock) {
    const auto before = FiletimeTicks::fromDate(Date::now());
    const auto now = FiletimeTicks::now();
    const auto after = FiletimeTicks::fromDate(Date::now());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// timeString shows local time in the current locale. The same instant is 14:05:09 under UTC0 and
// five hours earlier under EST5. The en_US locale switches to a 12-hour clock with PM.
TEST(FiletimeTest, TimeStringFollowsLocaleAndTimeZone) {
    // 2001-01-01 14:05:09 UTC.
    const auto ticks = nvr::kFiletimeOfReftime + (14 * 3600 + 5 * 60 + 9) * FiletimeTicks::unitsPerSecond;
    {
        nvrapi_testing::ScopedTimeZone utc("UTC0");
        EXPECT_EQ(FiletimeTicks::timeString(ticks), "14:05:09");
    }
    {
        nvrapi_testing::ScopedTimeZone newYork("EST5");
        EXPECT_EQ(FiletimeTicks::timeString(ticks), "09:05:09");
    }
    nvrapi_testing::ScopedTimeZone utc("UTC0");
    nvrapi_testing::ScopedLocale english("en_US");
    // Installing the locale can fail on some hosts. The test then skips, after the zone checks
    // have already run, rather than failing.
    if (!english.active()) {
        GTEST_SKIP() << "localedef or the en_US locale source is not installed";
    }
    EXPECT_EQ(FiletimeTicks::timeString(ticks), "02:05:09 PM");
}

} // namespace
