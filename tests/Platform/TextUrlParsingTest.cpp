/*
 * Checks parseUrl, which reads text in one of three forms (uri, uriReference, absoluteUri) into a
 * Boost.URL view whose host type, host, port and path are compared. A fixed table covers hosts
 * that begin like IPv4 addresses and then go on as names, and texts that are refused. Two seeded
 * random tests follow: one builds URLs from known parts, the other feeds arbitrary text. Anything
 * accepted must parse back the same from its own buffer and keep its host and port when its path
 * is replaced.
 */
#include "Platform/Text/UrlParsing.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::parseUrl;
using platform::UrlForm;
using HostType = boost::urls::host_type;

// These are the parts a parse must yield. Port and path are empty strings when the text has none,
// and host is compared with encoded_host, so escapes such as %41 stay as written.
struct Expected {
    HostType hostType;
    std::string host; // as written in the text
    std::string port;
    std::string path;
};

TEST(TextUrlParsingTest, ReadsTheWholeHostOfEveryForm) {
    struct Case {
        UrlForm form;
        std::string text;
        std::optional<Expected> expected; // nullopt: refused
    };
    // A host made only of digits and dots must be exact dotted-decimal IPv4 or the text is
    // refused: no leading zero, trailing dot, escaped dot or fifth part. Adding any other
    // character makes it a name. The uri form refuses a text with no scheme, and absoluteUri
    // refuses a fragment.
    const std::vector<Case> cases = {
        {UrlForm::uri, "http://1.2.3.4:80/a", Expected{HostType::ipv4, "1.2.3.4", "80", "/a"}},
        {UrlForm::uri, "http://[::1]:80/a", Expected{HostType::ipv6, "[::1]", "80", "/a"}},
        {UrlForm::uri, "http://nvr.example/a", Expected{HostType::name, "nvr.example", "", "/a"}},
        {UrlForm::uri, "http://10.0.0.5.nip.io/vtnvr", Expected{HostType::name, "10.0.0.5.nip.io", "", "/vtnvr"}},
        {UrlForm::uri, "https://127.0.0.1.example:80/vtnvr",
         Expected{HostType::name, "127.0.0.1.example", "80", "/vtnvr"}},
        {UrlForm::uri, "ws://u:p@1.2.3.4x:8/a?q#f", Expected{HostType::name, "1.2.3.4x", "8", "/a"}},
        {UrlForm::uri, "http://10.0.0.5.nip.io", Expected{HostType::name, "10.0.0.5.nip.io", "", ""}},
        {UrlForm::uri, "http://1.2.3.4-a.example%41:1", Expected{HostType::name, "1.2.3.4-a.example%41", "1", ""}},
        {UrlForm::uri, "http://1.2.3.4.5/", std::nullopt},
        {UrlForm::uri, "http://1.2.3.256/", std::nullopt},
        {UrlForm::uri, "http://1.2.3/", std::nullopt},
        {UrlForm::uri, "http://01.2.3.4/", std::nullopt},
        {UrlForm::uri, "http://1.2.3.4./", std::nullopt},
        {UrlForm::uri, "http://1%2E2.3.4/", std::nullopt},
        {UrlForm::uri, "http://1.2.3.4:80:90/", std::nullopt},
        {UrlForm::uri, "http://1.2.3.4.x y/", std::nullopt},
        {UrlForm::uri, "http://1.2.3.4.x%zz/", std::nullopt},
        {UrlForm::uri, "//10.0.0.5.nip.io/", std::nullopt},
        {UrlForm::uriReference, "//10.0.0.5.nip.io:8/p", Expected{HostType::name, "10.0.0.5.nip.io", "8", "/p"}},
        {UrlForm::uriReference, "http://10.0.0.5.nip.io/p", Expected{HostType::name, "10.0.0.5.nip.io", "", "/p"}},
        {UrlForm::uriReference, "/vtnvr/status?x", Expected{HostType::none, "", "", "/vtnvr/status"}},
        {UrlForm::absoluteUri, "https://10.0.0.5.nip.io:12543/",
         Expected{HostType::name, "10.0.0.5.nip.io", "12543", "/"}},
        {UrlForm::absoluteUri, "https://10.0.0.5.nip.io/#f", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = parseUrl(c.text, c.form);
        // This is a fatal check, because when acceptance differs from the table, dereferencing
        // parsed or expected below would be invalid.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) {
            continue;
        }
        // The view keeps the text unchanged, and the round trips in the later tests rely on that.
        EXPECT_EQ(parsed->buffer(), c.text);
        EXPECT_EQ(parsed->host_type(), c.expected->hostType);
        EXPECT_EQ(parsed->encoded_host(), c.expected->host);
        EXPECT_EQ(parsed->port(), c.expected->port);
        EXPECT_EQ(parsed->encoded_path(), c.expected->path);
    }
}

// The fault this guards: the URL read from "https://10.0.0.5.nip.io:12543/" with its path set anew named
// "https://10.0.0.5/...", another server.
TEST(TextUrlParsingTest, ChangingThePathKeepsTheHostAndPort) {
    auto parsed = parseUrl("https://10.0.0.5.nip.io:12543/", UrlForm::absoluteUri);
    ASSERT_TRUE(parsed);
    parsed->set_path("/v1/status");
    EXPECT_EQ(parsed->buffer(), "https://10.0.0.5.nip.io:12543/v1/status");
}

// Whether `host` (digits and dots alone) is dotted-decimal IPv4: four numbers from 0 to 255 without leading zeros.
bool isDottedDecimal(const std::string& host) {
    int parts = 0;
    std::size_t at = 0;
    for (;;) {
        const std::size_t dot = std::min(host.find('.', at), host.size());
        const std::string part = host.substr(at, dot - at);
        // The empty and length checks come before stoi, so stoi only ever sees one to three digits
        // and cannot throw or overflow.
        if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0') || std::stoi(part) > 255) {
            return false;
        }
        ++parts;
        if (dot == host.size()) {
            return parts == 4;
        }
        at = dot + 1;
    }
}

// URLs put together from their parts, with hosts drawn to begin like IPv4 addresses as often as not: each
// parses back to those parts. Host lengths run from one character to a few hundred.
TEST(TextUrlParsingTest, AURLMadeOfPartsReadsBackAsThoseParts) {
    std::mt19937 random(41);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    auto octet = [&] { return std::to_string(pick(256)); };
    const std::string labelChars = "abcxyz0123456789-._~!$&'()*+,;=";
    for (int round = 0; round < 4000; ++round) {
        std::string host;
        // Four host shapes, each one time in four: a plain IPv4 address, an address with a tail, a
        // run of digits and dots, or a run of name characters.
        switch (pick(4)) {
        case 0:
            host = octet() + "." + octet() + "." + octet() + "." + octet();
            break;
        case 1: {
            host = octet() + "." + octet() + "." + octet() + "." + octet();
            const std::vector<std::string> tails = {".nip.io", "x", ".5", "-a", ".0.0", "0", "."};
            // Tails such as "x", "-a" or ".nip.io" make the host a name, while ".5", ".0.0", "."
            // and "0" keep it digits and dots. The tail "0" may still give valid IPv4, as when 25
            // becomes 250, or not, as when 26 becomes 260.
            host += tails[pick(tails.size())];
            break;
        }
        case 2: {
            // All four picks are drawn before one length is chosen, so each round uses the same
            // number of draws here whichever length wins.
            const std::size_t lengths[] = {1, 1 + pick(8), 9 + pick(56), 65 + pick(300)};
            for (std::size_t n = lengths[pick(4)]; n > 0; --n) {
                host += "0123456789."[pick(11)];
            }
            break;
        }
        default: {
            const std::size_t lengths[] = {1, 1 + pick(8), 9 + pick(56), 65 + pick(300)};
            for (std::size_t n = lengths[pick(4)]; n > 0; --n) {
                host += labelChars[pick(labelChars.size())];
            }
        }
        }
        const std::string user = pick(3) == 0 ? "u:p@" : "";
        const std::string port = pick(2) == 0 ? std::to_string(pick(65536)) : "";
        const std::string path = pick(3) == 0 ? "" : "/p/" + octet();
        const std::string text = "https://" + user + host + (port.empty() ? "" : ":" + port) + path;
        SCOPED_TRACE(text);

        const bool digitsAndDots = host.find_first_not_of("0123456789.") == std::string::npos;
        auto parsed = parseUrl(text);
        // A digits-and-dots host that is not exact IPv4 must be refused rather than read as a
        // name.
        if (digitsAndDots && !isDottedDecimal(host)) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->host_type(), digitsAndDots ? HostType::ipv4 : HostType::name);
        EXPECT_EQ(parsed->encoded_host(), host);
        EXPECT_EQ(parsed->port(), port);
        EXPECT_EQ(parsed->encoded_path(), path);
        // Replacing the path and parsing the new buffer must leave host and port as they were.
        parsed->set_path("/q");
        auto again = parseUrl(parsed->buffer());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->encoded_host(), host);
        EXPECT_EQ(again->port(), port);
    }
}

// Any text of any length, in each form: what parses reads back the same from its own text, a host read from an
// authority stops at the authority's delimiters, and a path after an authority is empty or begins with "/".
TEST(TextUrlParsingTest, WhatParsesReadsBackTheSameFromItsOwnText) {
    std::mt19937 random(4141);
    const std::string alphabet = "htps:/[]@?#%.0123456789abcAF-_~+x ";
    for (std::size_t length : {0, 1, 2, 5, 8, 16, 40, 64, 200, 512}) {
        for (int round = 0; round < 400; ++round) {
            std::string text = round % 2 == 0 ? "http://" : "";
            while (text.size() < length) {
                text += alphabet[random() % alphabet.size()];
            }
            for (UrlForm form : {UrlForm::uri, UrlForm::uriReference, UrlForm::absoluteUri}) {
                auto parsed = parseUrl(text, form);
                if (!parsed) {
                    continue;
                }
                SCOPED_TRACE(text);
                // Bracketed IPv6 and IPvFuture hosts contain colons by their syntax, so only the
                // other host types are checked for authority delimiters.
                if (parsed->has_authority() && parsed->host_type() != HostType::ipv6 &&
                    parsed->host_type() != HostType::ipvfuture) {
                    EXPECT_EQ(std::string_view(parsed->encoded_host()).find_first_of(":/?#@"), std::string::npos);
                }
                if (parsed->has_authority()) {
                    EXPECT_TRUE(parsed->encoded_path().empty() || parsed->encoded_path().front() == '/');
                }
                // Parsing the buffer again in the same form must succeed and yield identical
                // parts.
                auto again = parseUrl(parsed->buffer(), form);
                ASSERT_TRUE(again);
                EXPECT_EQ(again->buffer(), parsed->buffer());
                EXPECT_EQ(again->encoded_host(), parsed->encoded_host());
                EXPECT_EQ(again->host_type(), parsed->host_type());
                EXPECT_EQ(again->port(), parsed->port());
                EXPECT_EQ(again->encoded_path(), parsed->encoded_path());
            }
        }
    }
}

} // namespace
