/*
 * Tests the storage daemon connection bundle: its host:port address text and its JSON form.
 * parseAddress splits plain or bracketed text and accepts only ports from 1 to 65535 in ASCII
 * digits, with leading zeros and at most one leading plus. formatAddress brackets any host that
 * holds a colon, and parsing its output gives the pair back. encodeConnectionBundle writes the
 * fields in a fixed order with the certificate in standard base64, leaving absent optionals out,
 * and decodeConnectionBundle reads that form back, throwing JsonDecodeError on anything else.
 */
#include "NvrStorageDaemon/ConnectionBundle.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <gtest/gtest.h>

#include <boost/json/value.hpp>

using nvr::ConnectionBundle;
using nvr::HostAndPort;

namespace {

// A bracketed host may hold colons and a zone suffix, while an unbracketed host may contain "]"
// but no colon. "[host]:80" loses its brackets even though the host has no colon.
TEST(ConnectionBundleAddressTest, SplitsPlainAndBracketedAddresses) {
    const struct {
        std::string_view text;
        HostAndPort expected;
    } cases[] = {
        {"192.168.1.20:12543", {"192.168.1.20", 12543}},
        {"mac-mini.local:443", {"mac-mini.local", 443}},
        {"[::1]:12543", {"::1", 12543}},
        {"[fe80::1%en0]:8443", {"fe80::1%en0", 8443}},
        {"host:65535", {"host", 65535}},
        {"host:1", {"host", 1}},
        {"host:+80", {"host", 80}},
        {"host:0080", {"host", 80}},
        // The value decides, not the length: many leading zeros still read.
        {"host:00000000000000000000000000000000000443", {"host", 443}},
        {"[host]:80", {"host", 80}},
        {"a]:80", {"a]", 80}},
        {"h\xc3\xb6st:9", {"h\xc3\xb6st", 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = ConnectionBundle::parseAddress(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(ConnectionBundleAddressTest, RefusesMalformedAddresses) {
    // Refused: unbracketed text with more than one colon, an empty host or port, spaces, any sign
    // other than a single plus, zero, values above 65535 however many digits they have, hex,
    // non-ASCII characters, and bracketed text not followed by exactly ":port".
    const std::string_view refused[] = {
        "::1:12543",
        "a:b:80",
        "[::1]",
        "[::1]:",
        "[]:80",
        "[::1]:80]:81",
        "host",
        "host:",
        ":80",
        "host: 80",
        "host:80 ",
        "host:-1",
        "host:-0",
        "host:0",
        "host:65536",
        "host:+",
        "host:++80",
        "host:8O",
        "host:0x50",
        "host:99999999999999999999999",
        "host:\xd9\xa8\xd9\xa0",
        "",
        "[",
        "[a]80",
        "[a]:b]:80",
        // A text that begins with "[" is never read by the plain rule.
        "[host:80",
    };
    for (auto text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ConnectionBundle::parseAddress(text).has_value());
    }
}

// Brackets are added exactly when the host contains a colon.
TEST(ConnectionBundleAddressTest, FormatBracketsHostsHoldingAColon) {
    EXPECT_EQ(ConnectionBundle::formatAddress("::1", 12543), "[::1]:12543");
    EXPECT_EQ(ConnectionBundle::formatAddress("10.0.0.2", 12543), "10.0.0.2:12543");
    EXPECT_EQ(ConnectionBundle::formatAddress("fe80::1%en0", 80), "[fe80::1%en0]:80");
    // No range check when writing.
    EXPECT_EQ(ConnectionBundle::formatAddress("host", 0), "host:0");
    EXPECT_EQ(ConnectionBundle::formatAddress("host", -5), "host:-5");
}

// Checks every valid port for hosts chosen to stress the bracket rules: a colon at either end, a
// stray "]" or "[]", and "::". That is 65535 parses per host, and FAIL stops the test at the first
// mismatch.
TEST(ConnectionBundleAddressTest, FormatThenParseGivesBackHostAndPortForEveryPort) {
    const std::string hosts[] = {"10.0.0.2", "::1", "fe80::1%en0", "mac.local",  "a",   "x:", ":x",
                                 "a:b]",     "a]",  "h\xc3\xb6st", "with space", "a[]", "]",  "::"};
    for (const auto& host : hosts) {
        for (std::int64_t port = 1; port <= 65535; ++port) {
            auto parsed = ConnectionBundle::parseAddress(ConnectionBundle::formatAddress(host, port));
            if (!parsed || parsed->host != host || parsed->port != port) {
                FAIL() << "host '" << host << "' port " << port;
            }
        }
    }
}

// Six arbitrary bytes, which appear in the expected JSON as "MIIBCv8A".
const std::vector<std::uint8_t> kCertificate{0x30, 0x82, 0x01, 0x0a, 0xff, 0x00};

ConnectionBundle fullBundle() {
    return {"6B1F3A7E-2C4D-4E5F-8A9B-0C1D2E3F4A5B",
            "Storage Server (Studio)",
            kCertificate,
            {"192.168.1.20:12543", "[fe80::1]:12543"},
            12543,
            "Studio Mac"};
}

// Keys come out in declaration order. tlsCertificate and ownerDeviceName are dropped when nullopt,
// while addresses is written even when it is empty.
TEST(ConnectionBundleJsonTest, WritesEveryFieldAndLeavesAbsentOptionalsOut) {
    EXPECT_EQ(nvr::encodeConnectionBundle(fullBundle()),
              R"j({"daemonUUID":"6B1F3A7E-2C4D-4E5F-8A9B-0C1D2E3F4A5B","daemonName":"Storage Server (Studio)",)j"
              R"("tlsCertificate":"MIIBCv8A","addresses":["192.168.1.20:12543","[fe80::1]:12543"],"port":12543,)"
              R"("ownerDeviceName":"Studio Mac"})");

    ConnectionBundle bare{"u", "n", std::nullopt, {}, 1, std::nullopt};
    EXPECT_EQ(nvr::encodeConnectionBundle(bare), R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1})");
}

TEST(ConnectionBundleJsonTest, ReadsBackWhatItWrites) {
    // The second bundle shows that empty strings, a present but empty certificate (distinct from
    // nullopt), an empty address and a negative port all survive the round trip unchanged.
    for (const auto& bundle : {fullBundle(), ConnectionBundle{"", "", std::vector<std::uint8_t>{}, {""}, -1, ""},
                               ConnectionBundle{"u", "n", std::nullopt, {}, 0, std::nullopt}}) {
        EXPECT_EQ(nvr::decodeConnectionBundle(nvr::encodeConnectionBundle(bundle)), bundle);
    }
}

TEST(ConnectionBundleJsonTest, ReadsOptionalKeysAsAbsentWhenMissingOrNullAndIgnoresOthers) {
    // Key order does not matter, null reads as absent for the optional keys, unknown keys are
    // skipped, and a whole-number double such as 80.0 is accepted as the port.
    const std::string_view texts[] = {
        R"({"port":80,"addresses":["a:1"],"daemonName":"n","daemonUUID":"u"})",
        R"({"daemonUUID":"u","daemonName":"n","tlsCertificate":null,"addresses":["a:1"],"port":80,)"
        R"("ownerDeviceName":null,"extra":{"x":[1,2]}})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":["a:1"],"port":80.0})",
    };
    const ConnectionBundle expected{"u", "n", std::nullopt, {"a:1"}, 80, std::nullopt};
    for (auto text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nvr::decodeConnectionBundle(text), expected);
    }
}

TEST(ConnectionBundleJsonTest, RefusesMissingKeysWrongKindsAndBadBase64) {
    // Each of these throws: a required key that is missing or null, a wrong JSON kind anywhere, a
    // fractional or oversized port, base64 that is truncated, contains a space or newline, or uses
    // the URL-safe alphabet, a non-object document, and truncated JSON.
    const std::string_view texts[] = {
        R"({"daemonName":"n","addresses":[],"port":1})",
        R"({"daemonUUID":"u","addresses":[],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[]})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":"1"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1.5})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":null})",
        R"({"daemonUUID":null,"daemonName":"n","addresses":[],"port":1})",
        R"({"daemonUUID":7,"daemonName":"n","addresses":[],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":"a:1","port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":["a:1",2],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[null],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"ownerDeviceName":3})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":"MIIBCv8"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":"MIIB Cv8A"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":"MIIBCv8A\n"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":"MIIBCv-_"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":[48]})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1e30})",
        R"([])",
        R"("text")",
        R"({"daemonUUID":"u",)",
    };
    for (auto text : texts) {
        SCOPED_TRACE(text);
        EXPECT_THROW(nvr::decodeConnectionBundle(text), platform::JsonDecodeError);
    }
}

} // namespace
