// The pure pieces of the Bonjour layer: TXT record splitting, socket address records, error maps.

#include "Platform/Bonjour/BonjourBridge.hpp"
#include "Platform/Bonjour/SocketAddressRecord.hpp"
#include "Platform/Bonjour/TxtRecord.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform::bonjour;

// Each string length-prefixed, as a TXT record holds it.
std::vector<std::uint8_t> txt(std::initializer_list<std::string_view> strings) {
    std::vector<std::uint8_t> record;
    for (auto s : strings) {
        // One length byte per string, as the TXT format has it, so each string here must be at
        // most 255 bytes. The longest case uses exactly 255.
        record.push_back(static_cast<std::uint8_t>(s.size()));
        record.insert(record.end(), s.begin(), s.end());
    }
    return record;
}

TEST(BonjourTxtRecordTest, SplitsKeysAndValuesAsRfc6763Says) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::vector<TxtEntry> expected;
    };
    std::vector<std::uint8_t> truncated = txt({"id=abc", "v=5.1"});
    truncated.pop_back(); // the last length byte now runs past the end
    // Appends by hand a second string of length 3, "b=" followed by the byte 0xFF. The expectation
    // shows that values are kept as raw bytes.
    std::vector<std::uint8_t> binaryValue = txt({"k=\x01\x02"});
    binaryValue.push_back(3);
    binaryValue.insert(binaryValue.end(), {'b', '=', 0xFF});
    const std::string longKey(255, 'k');
    // Keys compare without regard to case, so ID repeats id and only the first entry is kept. An
    // empty key is skipped, but a blank key " " counts. A string whose length runs past the end is
    // dropped, and entries read before it stay.
    const Case cases[] = {
        {"a 255-byte string without equals sign", txt({longKey}), {{longKey, ""}}},
        {"id and version",
         txt({"id=0123456789abcdef0123456789abcdef", "v=5.1"}),
         {{"id", "0123456789abcdef0123456789abcdef"}, {"v", "5.1"}}},
        {"empty record", {}, {}},
        {"one empty string", {0}, {}},
        {"no equals sign gives an empty value", txt({"flag", "a="}), {{"flag", ""}, {"a", ""}}},
        {"value keeps later equals signs", txt({"url=a=b=c"}), {{"url", "a=b=c"}}},
        {"empty key skipped", txt({"=orphan", "k=v"}), {{"k", "v"}}},
        {"first duplicate wins, keys ignore case", txt({"id=first", "ID=second", "id=third"}), {{"id", "first"}}},
        {"length past the end keeps what was read", truncated, {{"id", "abc"}}},
        {"length byte alone at the end", {3}, {}},
        {"values are bytes", binaryValue, {{"k", "\x01\x02"}, {"b", "\xFF"}}},
        {"blank and empty strings between entries", txt({"", "a=1", "", " =2"}), {{"a", "1"}, {" ", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(splitTxtRecord(c.record), c.expected);
    }
}

TEST(BonjourSocketAddressTest, DecodesTheBsdLayoutByFamily) {
    std::vector<std::uint8_t> ipv4(16, 0);
    ipv4[0] = 16;
    ipv4[1] = 2;
    ipv4[2] = 0x30;
    ipv4[3] = 0xFF;
    ipv4[4] = 192;
    ipv4[5] = 168;
    ipv4[6] = 1;
    ipv4[7] = 20;
    std::vector<std::uint8_t> shortIpv6 = ipv4;
    // The same 16 bytes with family 30, the IPv6 family the encoder test below writes. An IPv6
    // record needs 28 bytes, so this one is too short.
    shortIpv6[1] = 30;
    std::array<std::uint8_t, 16> linkLocal{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 1};
    std::array<std::uint8_t, 16> loopback6{};
    loopback6[15] = 1;
    std::vector<std::uint8_t> linuxFamily = ipv4;
    linuxFamily[1] = 10; // AF_INET6 on Linux is not the record's IPv6 family
    struct Case {
        const char* name;
        std::vector<std::uint8_t> record;
        std::optional<SocketAddressEndpoint> expected;
    };
    // Decoding accepts an IPv4 record of 16 bytes or more and ignores any extra bytes. A record of
    // 15 bytes, an IPv6 family in only 16 bytes, an unknown family or an empty record all give
    // nullopt. The link-local case shows that scope id 3 is not appended to the host.
    const Case cases[] = {
        {"IPv4 with port 12543", ipv4, SocketAddressEndpoint{"192.168.1.20", 12543}},
        {"IPv4 longer than 16 bytes",
         [&] {
             auto r = ipv4;
             r.resize(28);
             return r;
         }(),
         SocketAddressEndpoint{"192.168.1.20", 12543}},
        {"IPv4 of 15 bytes",
         [&] {
             auto r = ipv4;
             r.pop_back();
             return r;
         }(),
         std::nullopt},
        {"IPv6 family in 16 bytes", shortIpv6, std::nullopt},
        {"IPv6 link-local without its zone", socketAddressRecordIPv6(linkLocal, 80, 3),
         SocketAddressEndpoint{"fe80::1234:0:0:1", 80}},
        {"IPv6 loopback", socketAddressRecordIPv6(loopback6, 65535), SocketAddressEndpoint{"::1", 65535}},
        {"Linux family number", linuxFamily, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeSocketAddressRecord(c.record), c.expected);
    }
}

TEST(BonjourSocketAddressTest, EncodedRecordsCarryLengthFamilyPortAndScope) {
    // 0x1234 is written high byte first, so the record holds the port in network order.
    const auto v4 = socketAddressRecordIPv4({127, 0, 0, 1}, 0x1234);
    EXPECT_EQ(v4, (std::vector<std::uint8_t>{16, 2, 0x12, 0x34, 127, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    std::array<std::uint8_t, 16> address{};
    address[0] = 0xFE;
    address[1] = 0x80;
    // A 28-byte IPv6 record: length 28 and family 30, port 443 as 0x01 0xBB, the address starting
    // at byte 8, and the scope id at byte 24, read back in host order with memcpy.
    const auto v6 = socketAddressRecordIPv6(address, 443, 7);
    ASSERT_EQ(v6.size(), 28u);
    EXPECT_EQ(v6[0], 28);
    EXPECT_EQ(v6[1], 30);
    EXPECT_EQ(v6[2], 0x01);
    EXPECT_EQ(v6[3], 0xBB);
    EXPECT_EQ(v6[8], 0xFE);
    std::uint32_t scope = 0;
    std::memcpy(&scope, v6.data() + 24, 4);
    EXPECT_EQ(scope, 7u);
    // Decoding leaves out the scope and writes the address in its shortened form.
    EXPECT_EQ(decodeSocketAddressRecord(v6), (SocketAddressEndpoint{"fe80::", 443}));
}

TEST(BonjourErrorMapTest, WritesThePlatformMapForm) {
    EXPECT_EQ(formatErrorMap({{"AvahiError", -15}}), "[\"AvahiError\": -15]");
    // Entries appear in the map's key order, comma-separated, and a negative value keeps its sign.
    EXPECT_EQ(formatErrorMap({{"a", 1}, {"b", -2}}), "[\"a\": 1, \"b\": -2]");
    EXPECT_EQ(formatErrorMap({}), "[:]");
}

} // namespace
