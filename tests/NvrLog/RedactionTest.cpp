#include "NvrLog/Redaction.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "NvrLog/Logger.hpp"
#include "Platform/Http/Url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(MaskedForLoggingTest, MasksAllHostLabelsButTheLastAndDropsUserInfo) {
    const std::vector<Case> cases = {
        {"rtsp://192.168.1.20:8080/a", "rtsp://x.x.x.20:8080/a"},
        {"192.168.1.20", "x.x.x.20"},
        {"rtsp://viewer@10.0.0.5/stream", "rtsp://x.x.x.5/stream"},
        {"cam-7.local:554", "x.x.x.local:554"},
        {"10.0.0.5/stream", "x.x.x.5/stream"},
        {"https://nvr.example.com/vtnvr/status", "https://x.x.x.com/vtnvr/status"},
        {"https://nvr.example.com", "https://x.x.x.com"},
        {"https://nvr.example.com:8443", "https://x.x.x.com:8443"},
        {"nvr.example.com.", "x.x.x."},
        // Hosts without a dot stay as they are.
        {"localhost:12543", "localhost:12543"},
        {"nvrbox", "nvrbox"},
        {"rtsp://viewer@nvrbox/x", "rtsp://nvrbox/x"},
        {"http://127.0.0.1:12543/vtnvr", "http://x.x.x.1:12543/vtnvr"},
        // IPv6 literals end at their first ":" and so have no dot.
        {"rtsp://[fe80::1]:554/", "rtsp://[fe80::1]:554/"},
        {"https://[2001:db8::1]:8443/v1/status", "https://[2001:db8::1]:8443/v1/status"},
        {"fe80::1", "fe80::1"},
        // An "@" after the first "/" is no user information.
        {"rtsp://cam.lan/a@b.c", "rtsp://x.x.x.lan/a@b.c"},
        {"", ""},
        {"://", "://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(nvr::maskedForLogging(c.input), c.expected);
        EXPECT_EQ(nvr::maskHostForLogging(c.input), c.expected) << "no credentials here, so the same";
    }
}

TEST(MaskedForLoggingTest, CredentialsAreRedactedBeforeTheHostIsMasked) {
    const std::vector<Case> cases = {
        {"rtsp://admin:s3cr3t@192.168.1.20:554/live", "rtsp://x.x.x.20:554/live"},
        {"http://cam.example.com/snapshot.cgi?user=admin&password=s3cr3t",
         "http://x.x.x.com/snapshot.cgi?user=[REDACTED]&password=[REDACTED]"},
        {"rtsp://10.0.0.2/user=admin_password=s3cr3t/stream",
         "rtsp://x.x.x.2/user=[REDACTED]_password=[REDACTED]/stream"},
        {"https://nvr.example.com/vtnvr/video/s3cr3tTOKENs3cr3tTOKEN1", "https://x.x.x.com/vtnvr/video/[REDACTED]"},
        {"10.0.0.5:554/live?token=s3cr3t", "x.x.x.5:554/live?token=[REDACTED]"},
        // Keys compare with full Unicode case folding: a Kelvin sign folds to "k", a long s to "s".
        {"http://cam.example.com/a?To\u212Aen=s3cr3t&x=1", "http://x.x.x.com/a?To\u212Aen=[REDACTED]&x=1"},
        {"http://cam.example.com/a?u\u017Fer=admin&PASSWORD=s3cr3t",
         "http://x.x.x.com/a?u\u017Fer=[REDACTED]&PASSWORD=[REDACTED]"},
        {"http://cam.example.com/a?\u0410uth=s3cr3t", "http://x.x.x.com/a?\u0410uth=s3cr3t"}, // Cyrillic A
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(nvr::maskedForLogging(c.input), c.expected);
    }
    // The host masking alone keeps query credentials, which is why logging never uses it alone.
    EXPECT_EQ(nvr::maskHostForLogging("http://cam.example.com/a?password=s3cr3t"),
              "http://x.x.x.com/a?password=s3cr3t");
}

TEST(MaskedForLoggingTest, LoggedUrlNeverShowsItsCredentials) {
    const std::vector<std::string> urls = {
        "rtsp://admin:s3cr3t@192.168.1.20:554/live",
        "rtsp://s3cr3t@nvrbox/x",
        "http://cam.local/cgi-bin/snap?User=admin&Password=s3cr3t&channel=1",
        "http://cam.local/cgi-bin/snap?auth=s3cr3t",
        "rtsp://cam.local/live/pwd=s3cr3t",
        "rtsp://cam.local/live/s3cr3ts3cr3ts3cr3ts3cr3t",
    };
    auto logger = nvr::Logger::pellucam("CameraInput");
    for (const auto& url : urls) {
        SCOPED_TRACE(url);
        logger.w("connect failed: " + nvr::maskedForLogging(url));
        auto stored = nvr::LogBuffer::shared().recent().back();
        EXPECT_NE(stored.find("connect failed: "), std::string::npos);
        EXPECT_EQ(stored.find("s3cr3t"), std::string::npos) << stored;
    }
}

TEST(MaskedForLoggingTest, RequestUrlIsMaskedAsItsAbsoluteText) {
    const std::vector<Case> cases = {
        {"https://nvr.example.com:8443/vtnvr/status?token=abc", "https://x.x.x.com:8443/vtnvr/status?token=[REDACTED]"},
        {"http://admin:pw@192.168.1.20/vtnvr", "http://x.x.x.20/vtnvr"},
        {"https://127.0.0.1:12543/v1/status", "https://x.x.x.1:12543/v1/status"},
        {"https://[fe80::1]:8443/", "https://[fe80::1]:8443/"},
        {"http://nvrbox", "http://nvrbox/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(nvr::maskedForLogging(platform::http::Url::parse(c.input)), c.expected);
    }
}

TEST(RedactRTSPCredentialsTest, ReplacesCredentialParts) {
    const std::vector<Case> cases = {
        // User information.
        {"rtsp://admin:secret@192.168.1.20:554/live", "rtsp://[REDACTED]@192.168.1.20:554/live"},
        {"rtsp://admin@cam/live", "rtsp://[REDACTED]@cam/live"},
        {"rtsp://host/a@b", "rtsp://host/a@b"},
        {"rtsp://", "rtsp://"},
        // Query items: the key keeps its case, everything after its first "=" goes.
        {"rtsp://cam/stream?channel=1&User=bob", "rtsp://cam/stream?channel=1&User=[REDACTED]"},
        {"rtsp://cam/s?auth&x=1", "rtsp://cam/s?auth&x=1"},
        {"rtsp://cam/s?token=", "rtsp://cam/s?token=[REDACTED]"},
        {"rtsp://cam/s?password=a=b&PASSWORD=c", "rtsp://cam/s?password=[REDACTED]&PASSWORD=[REDACTED]"},
        {"rtsp://cam/s?a=1&&user=x&", "rtsp://cam/s?a=1&&user=[REDACTED]&"},
        {"rtsp://cam/s?username=x&pwd=y", "rtsp://cam/s?username=x&pwd=y"},
        // Key-value pairs inside path segments.
        {"rtsp://cam/user=bob_pwd=secret/live", "rtsp://cam/user=[REDACTED]_pwd=[REDACTED]/live"},
        {"rtsp://cam/profile=main", "rtsp://cam/profile=main"},
        {"rtsp://cam/PassWord=x", "rtsp://cam/PassWord=[REDACTED]"},
        {"rtsp://cam/my_key=abc&x=1", "rtsp://cam/my_key=[REDACTED]&x=1"},
        {"rtsp://cam/monkey=1", "rtsp://cam/monkey=1"},
        {"rtsp://cam/live_user=a_b_pass=c", "rtsp://cam/live_user=[REDACTED]_pass=[REDACTED]"},
        {"rtsp://cam?x=/user=a", "rtsp://cam?x=/user=a"},
        // Token-like segments: 20 or more characters of the token alphabet.
        {"rtsp://cam/abcdefghij0123456789", "rtsp://cam/[REDACTED]"},
        {"rtsp://cam/abcdefghij012345678", "rtsp://cam/abcdefghij012345678"},
        {"rtsp://cam/abcdefghij012345678.", "rtsp://cam/abcdefghij012345678."},
        {"rtsp://cam/a/abcdefghij+_-=0123456789/b", "rtsp://cam/a/[REDACTED]/b"},
        {"rtsp://cam/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "rtsp://cam/\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"rtsp://cam/live?token=abcdefghij0123456789", "rtsp://cam/live?token=[REDACTED]"},
        // All passes together.
        {"rtsp://u:p@cam.lan:554/user=u_pwd=p/abcdefghij0123456789?channel=2&token=t",
         "rtsp://[REDACTED]@cam.lan:554/user=[REDACTED]_pwd=[REDACTED]/[REDACTED]?channel=2&token=[REDACTED]"},
        // Without a scheme only the query is touched.
        {"cam/user=bob/abcdefghij0123456789?user=x", "cam/user=bob/abcdefghij0123456789?user=[REDACTED]"},
        {"admin:secret@cam", "admin:secret@cam"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(nvr::redactRTSPCredentials(c.input), c.expected);
    }
}

} // namespace
