/*
 * Checks the percent-encoding helpers against fixed input and output pairs: path segments, query
 * components, whole sorted queries and routes. The expected strings show three things: escapes use
 * upper-case hex, each byte outside the kept set is escaped on its own (so the two UTF-8 bytes of
 * é become two escapes), and an escape already in the input is escaped again.
 */
#include "Platform/Text/UrlEncoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Cases = std::vector<std::pair<std::string, std::string>>;

// Only letters, digits and -._~ survive. "%2F" becomes "%252F" because the percent sign is written
// as %25 rather than read as an escape.
TEST(UrlEncoding, APathSegmentKeepsOnlyUnreservedCharacters) {
    const Cases cases = {
        {"generic. ONVIF.IpCamera", "generic.%20ONVIF.IpCamera"},
        {"a/b", "a%2Fb"},
        {"x/../y", "x%2F..%2Fy"},
        {"%2F", "%252F"},
        {"a&b=c;d,e", "a%26b%3Dc%3Bd%2Ce"},
        {"?#[]@:!$'()*+", "%3F%23%5B%5D%40%3A%21%24%27%28%29%2A%2B"},
        {"caf\xC3\xA9", "caf%C3%A9"},
        {std::string("nul\0x", 5), "nul%00x"},
        {"AZaz09-._~", "AZaz09-._~"},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(platform::percentEncodedPathSegment(value), encoded) << value;
    }
}

TEST(UrlEncoding, DotSegmentsAndTheEmptyTextAreNotPlainSegments) {
    for (std::string value : {"", ".", ".."}) {
        EXPECT_FALSE(platform::isPlainPathSegment(value)) << value;
    }
    for (std::string value : {"...", ".a", "a.", "%2E%2E", " "}) {
        EXPECT_TRUE(platform::isPlainPathSegment(value)) << value;
    }
}

TEST(UrlEncoding, AQueryComponentAlsoKeepsColonAtSlashAndQuestionMark) {
    const Cases cases = {
        {"2024-01-02T03:04:05.5Z", "2024-01-02T03:04:05.5Z"},
        {"/a?b@c:d", "/a?b@c:d"},
        {"a&b=c", "a%26b%3Dc"},
        {"1+1", "1%2B1"},
        {"x y#z%", "x%20y%23z%25"},
        {"caf\xC3\xA9", "caf%C3%A9"},
    };
    for (const auto& [value, encoded] : cases) {
        EXPECT_EQ(platform::percentEncodedQueryComponent(value), encoded) << value;
    }
}

// Names sort by byte value, so "B" (0x42) comes before "a" (0x61). An empty value still writes its
// "=".
TEST(UrlEncoding, AQueryIsSortedByNameWithBothSidesEncoded) {
    EXPECT_EQ(platform::encodedQuery({}), "");
    EXPECT_EQ(platform::encodedQuery({{"b", "2"}, {"a", "1"}, {"B", "x y"}}), "B=x%20y&a=1&b=2");
    EXPECT_EQ(platform::encodedQuery({{"k=v&x", ""}}), "k%3Dv%26x=");
}

TEST(UrlEncoding, ARouteKeepsItsSlashesButCannotStartAQuery) {
    EXPECT_EQ(platform::percentEncodedRoute("status/camera/"), "status/camera/");
    EXPECT_EQ(platform::percentEncodedRoute("a b/c?d#e"), "a%20b/c%3Fd%23e");
}

} // namespace
