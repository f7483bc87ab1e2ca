#include "Platform/Http/Headers.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Http/Url.hpp"

#include <gtest/gtest.h>

namespace {

using platform::http::Headers;
using platform::http::HttpError;
using platform::http::Url;

TEST(HttpUrlTest, ParsesWhatARequestNeeds) {
    struct Case {
        const char* text;
        bool https;
        const char* host;
        int port;
        const char* target;
        const char* hostHeader;
    };
    const std::vector<Case> cases = {
        {"http://example.com", false, "example.com", 80, "/", "example.com"},
        {"https://Example.COM/a/b?x=1&y=%20", true, "example.com", 443, "/a/b?x=1&y=%20", "example.com"},
        {"https://127.0.0.1:12543/vtnvr/status", true, "127.0.0.1", 12543, "/vtnvr/status", "127.0.0.1:12543"},
        {"http://[::1]:8080/p#frag", false, "::1", 8080, "/p", "[::1]:8080"},
        // Names that begin like an IPv4 address, as wildcard DNS services hand them out.
        {"http://10.0.0.5.nip.io/vtnvr", false, "10.0.0.5.nip.io", 80, "/vtnvr", "10.0.0.5.nip.io"},
        {"http://127.0.0.1.example:80/vtnvr", false, "127.0.0.1.example", 80, "/vtnvr", "127.0.0.1.example"},
        {"https://u:p@1.2.3.4x:8443?q", true, "1.2.3.4x", 8443, "/?q", "1.2.3.4x:8443"},
        {"http://10.0.0.5.NIP.io", false, "10.0.0.5.nip.io", 80, "/", "10.0.0.5.nip.io"},
        {"HTTP://host:80/", false, "host", 80, "/", "host"},
        {"https://user:secret@host/x", true, "host", 443, "/x", "host"},
        {"http://host/a%2Fb?", false, "host", 80, "/a%2Fb?", "host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Url url = Url::parse(c.text);
        EXPECT_EQ(url.https, c.https);
        EXPECT_EQ(url.host, c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.target, c.target);
        EXPECT_EQ(url.hostHeader(), c.hostHeader);
    }
}

TEST(HttpUrlTest, RejectsWhatIsNotAnAbsoluteHttpUrlWithAHost) {
    for (const char* text : {"", "not a url", "/relative/path", "ftp://host/file", "http://", "http:///path",
                             "http://host:0/", "http://host:65536/", "http://host:12ab/", "http://ho%20st/",
                             "http://ho%0d%0ast/", "mailto:someone@example.com",
                             // Digits and dots alone are an IPv4 address or no host.
                             "http://1.2.3.4.5/", "http://1.2.3.256/", "http://1.2.3/", "http://01.2.3.4/",
                             "http://1.2.3.4./", "http://1%2E2.3.4/", "http://1.2.3.4:80:90/"}) {
        SCOPED_TRACE(text);
        try {
            Url::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::invalidURL);
        }
    }
}

TEST(HttpUrlTest, HeadersKeepOrderAndIgnoreCaseOnLookup) {
    Headers headers{{"Content-Type", "image/jpeg"}, {"X-Pair", "1"}, {"x-pair", "2"}};
    EXPECT_EQ(headers.first("content-type"), "image/jpeg");
    EXPECT_EQ(headers.first("CONTENT-TYPE"), "image/jpeg");
    EXPECT_EQ(headers.values("X-PAIR"), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(headers.first("Content-Length").has_value());
    headers.set("x-Pair", "3");
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers.fields()[1], (Headers::Field{"X-Pair", "3"}));
    headers.remove("CONTENT-type");
    EXPECT_EQ(headers.size(), 1u);
}

TEST(HttpUrlTest, EveryErrorKindHasANameAndASentence) {
    for (int k = 0; k <= static_cast<int>(HttpError::Kind::network); ++k) {
        HttpError error(static_cast<HttpError::Kind>(k), "detail");
        SCOPED_TRACE(error.debugDescription());
        EXPECT_FALSE(error.userMessage().empty());
        EXPECT_EQ(error.debugDescription(), std::string(HttpError::kindName(error.kind())) + "(detail)");
    }
    EXPECT_TRUE(HttpError(HttpError::Kind::readTimeout).isTimeout());
    EXPECT_FALSE(HttpError(HttpError::Kind::deadlineExceeded).isTimeout());
}

} // namespace
