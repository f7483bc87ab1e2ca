// Inputs the date-time fuzz harness found, kept as regression cases.
#include "Platform/Time/Iso8601.hpp"

#include "support/Fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::FractionalSeconds;

// A zone offset that moves the first or last day of the four-digit years out of them in UTC gives an
// instant that has no internet date-time form to be written back as: the text is refused.
TEST(Iso8601FindingsTest, OffsetsThatLeaveTheFourDigitYearsAreRefused) {
    const std::vector<std::string> refused = {
        testing_support::readFixture("fuzz/iso8601-offset-leaves-year-0000.txt"),
        "0000-01-01T00:00:00.5+00:01",
        "9999-12-31T23:30:00-00:31",
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(platform::parseInternetDateTime(text));
    }
    // The very first and last instants still read, and format back as they were written.
    for (std::string text : {"0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z", "0000-01-01T10:00:00.000Z"}) {
        SCOPED_TRACE(text);
        auto date = platform::parseInternetDateTime(text);
        ASSERT_TRUE(date);
        EXPECT_EQ(platform::formatInternetDateTime(*date), text);
    }
    auto shifted = platform::parseInternetDateTime("9999-12-31T23:30:00+00:30");
    ASSERT_TRUE(shifted);
    EXPECT_EQ(platform::formatInternetDateTime(*shifted, FractionalSeconds::without), "9999-12-31T23:00:00Z");
}

} // namespace
