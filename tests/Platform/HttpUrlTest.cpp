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
        // An empty port is the scheme's; a name is connected to and named in Host decoded.
        {"http://127.0.0.1:/", false, "127.0.0.1", 80, "/", "127.0.0.1"},
        {"http://exa%6dple.com/", false, "example.com", 80, "/", "example.com"},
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

// The WebSocket client reads its ws/wss targets through the same reading: what is refused for http is refused
// there, and the host connected to is the one the Host field names.
TEST(HttpUrlTest, ReadsWebSocketTargetsByTheSameRules) {
    struct Case {
        const char* text;
        std::optional<Url> url; // nothing: refused
    };
    const std::vector<Case> cases = {
        {"ws://127.0.0.1:8080/ws/live?x=1", Url{false, "127.0.0.1", 8080, "/ws/live?x=1"}},
        {"WSS://Host.Example:443", Url{true, "host.example", 443, "/"}},
        {"ws://[::1]:9000/p#frag", Url{false, "::1", 9000, "/p"}},
        {"ws://127.0.0.1:/", Url{false, "127.0.0.1", 80, "/"}},
        {"wss://127.0.0.1:/", Url{true, "127.0.0.1", 443, "/"}},
        {"ws://exa%6dple.com/", Url{false, "example.com", 80, "/"}},
        {"ws://127.0.0.1:65616/", std::nullopt},
        {"ws://127.0.0.1:0/", std::nullopt},
        {"ws://127.0.0.1%00.evil.com:8080/", std::nullopt},
        {"wss://127.0.0.1%00.evil.com:8080/", std::nullopt},
        {"ws://ho%0d%0ast/", std::nullopt},
        {"ws://ho%2fst/", std::nullopt},
        {"ws://u@h%40x/", std::nullopt},
        {"ws:///path", std::nullopt},
        {"http://127.0.0.1/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Url::tryParse(c.text, "ws", "wss"), c.url);
    }
    // And the other way round: an http reading takes no ws URL.
    EXPECT_THROW(Url::parse("ws://127.0.0.1/"), HttpError);
    EXPECT_EQ(Url::tryParse("ws://127.0.0.1:8080/", "ws", "wss")->hostHeader(), "127.0.0.1:8080");
    EXPECT_EQ(Url::tryParse("wss://[::1]/", "ws", "wss")->hostHeader(), "[::1]");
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
