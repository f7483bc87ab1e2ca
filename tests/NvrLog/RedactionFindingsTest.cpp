// Inputs the redaction fuzz harness found, kept as regression cases.
#include "NvrLog/Redaction.hpp"

#include "support/Fixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// User information ends at the last "@" before the first "/": a password typed with a raw "@" is redacted
// whole, and masking a masked text changes nothing more.
TEST(RedactionFindingsTest, UserInformationEndsAtItsLastAtSign) {
    EXPECT_EQ(nvr::redactRTSPCredentials("rtsp://admin:p@ss@cam.local/live"), "rtsp://[REDACTED]@cam.local/live");
    EXPECT_EQ(nvr::maskedForLogging("rtsp://admin:p@ss@cam.local/live"), "rtsp://x.x.x.local/live");
    EXPECT_EQ(nvr::maskHostForLogging("rtsp://a@b@10.0.0.5:554/x"), "rtsp://x.x.x.5:554/x");
    // Every URL of the text has its user information redacted, also one inside another's query.
    EXPECT_EQ(nvr::redactRTSPCredentials("see rtsp://a:b@cam.lan/x and rtsp://c:d@cam2.lan/y"),
              "see rtsp://[REDACTED]@cam.lan/x and rtsp://[REDACTED]@cam2.lan/y");
    EXPECT_EQ(nvr::redactRTSPCredentials("http://h/cgi?next=rtsp://c:d@cam.lan/y"),
              "http://h/cgi?next=rtsp://[REDACTED]@cam.lan/y");
    // A "?" ends the host: what follows stays the query it was.
    EXPECT_EQ(nvr::maskHostForLogging("rtsp://cam.lan?a.b.c"), "rtsp://x.x.x.lan?a.b.c");
    EXPECT_EQ(nvr::maskedForLogging("rtsp://u@?x.y.20:554/l/a"), "rtsp://?x.y.20:554/l/a");
    EXPECT_EQ(nvr::maskHostForLogging("cam.lan?a.b/c:5"), "x.x.x.lan?a.b/c:5");
    // An "@" after the first "/" still belongs to the path.
    EXPECT_EQ(nvr::maskedForLogging("rtsp://u:p@cam.lan/a@b.c"), "rtsp://x.x.x.lan/a@b.c");

    const std::vector<std::string> inputs = {
        testing_support::readFixture("fuzz/redaction-repeated-at-signs.bin"),
        testing_support::readFixture("fuzz/redaction-query-mark-in-host.bin"),
        testing_support::readFixture("fuzz/redaction-query-mark-without-scheme.bin"),
        testing_support::readFixture("fuzz/redaction-url-inside-a-query.bin"),
        testing_support::readFixture("fuzz/redaction-path-and-query-credentials.bin"),
        "rtsp://@@x@@y.z/@@",
        "http://a:b@c@d.e?f@g",
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input);
        const auto masked = nvr::maskedForLogging(input);
        EXPECT_EQ(nvr::maskedForLogging(masked), masked);
        const auto redacted = nvr::redactRTSPCredentials(input);
        EXPECT_EQ(nvr::redactRTSPCredentials(redacted), redacted);
    }
}

} // namespace
