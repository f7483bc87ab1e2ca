#include "NvrStorageDaemon/InviteLink.hpp"

#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"
#include "support/TestCertificates.hpp"

#include <gtest/gtest.h>

using nvr::InviteLink;

namespace {

// 64 lower-case hex digits, the length a fingerprint must have to be accepted.
const std::string kFingerprint = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string link(std::string_view query) {
    return "vtss://invite?" + std::string(query);
}

std::string validQuery(std::string_view extra = "") {
    // The query ends with the code item, so extras passed in must start with &.
    return "host=mac.local&port=12543&fp=" + kFingerprint + "&code=ABC123" + std::string(extra);
}

TEST(InviteLinkTest, EncodesItemsInOrderWithTheNameOnlyWhenPresent) {
    // A link built without a name has no name item, while an empty name writes "name=" with
    // nothing after it.
    EXPECT_EQ(InviteLink("mac.local", 12543, kFingerprint, "ABC123").encode(),
              "vtss://invite?host=mac.local&port=12543&fp=" + kFingerprint + "&code=ABC123");
    EXPECT_EQ(InviteLink("mac.local", 12543, kFingerprint, "ABC123", "").encode(),
              "vtss://invite?host=mac.local&port=12543&fp=" + kFingerprint + "&code=ABC123&name=");
    // The fingerprint F is written as f, so encode lowercases it.
    EXPECT_EQ(InviteLink("h", 1, "F", "c", "Studio").encode(), "vtss://invite?host=h&port=1&fp=f&code=c&name=Studio");
}

TEST(InviteLinkTest, EncodesAwkwardValuesAndParsesThemBack) {
    const std::string awkward[] = {"a&b=c", "x+y",    "%41", "B\xc3\xbcro", "a b",
                                   "#frag", "?q=/@:", "",    "'()*!$,;",    "\xf0\x9f\x93\xb7 Kamera",
                                   "%",     "=",      "&&",  "~._-"};
    for (const auto& value : awkward) {
        SCOPED_TRACE(value);
        // Host and code fall back to h and c for the empty value because parse refuses an empty
        // host or code, while name takes the empty value itself.
        const InviteLink original(value.empty() ? "h" : value, 65535, kFingerprint, value.empty() ? "c" : value, value);
        const auto text = original.encode();
        // A blank, plus or hash in the output, or any byte of 0x80 or above, fails the test; a raw
        // # would start a fragment, which parse refuses.
        EXPECT_EQ(text.find(' '), std::string::npos);
        EXPECT_EQ(text.find('+'), std::string::npos);
        EXPECT_EQ(text.find('#'), std::string::npos);
        for (unsigned char c : text)
            EXPECT_LT(c, 0x80);
        EXPECT_EQ(InviteLink::parse(text), original) << text;
    }
    // Reserved characters become %XX with upper-case hex; a blank becomes %20, never +, and %
    // itself becomes %25.
    EXPECT_EQ(InviteLink("a&b=c", 1, kFingerprint, "x+y", "B\xc3\xbcro a%").encode(),
              "vtss://invite?host=a%26b%3Dc&port=1&fp=" + kFingerprint + "&code=x%2By&name=B%C3%BCro%20a%25");
}

TEST(InviteLinkTest, ParsesAValidLinkWithAndWithoutName) {
    EXPECT_EQ(InviteLink::parse(link(validQuery())), InviteLink("mac.local", 12543, kFingerprint, "ABC123"));
    EXPECT_EQ(InviteLink::parse(link(validQuery("&name=Studio%20Mac"))),
              InviteLink("mac.local", 12543, kFingerprint, "ABC123", "Studio Mac"));
    EXPECT_EQ(InviteLink::parse(link(validQuery("&name="))),
              InviteLink("mac.local", 12543, kFingerprint, "ABC123", ""));
    // A bare item without "=" is skipped.
    EXPECT_EQ(InviteLink::parse(link(validQuery("&name"))), InviteLink("mac.local", 12543, kFingerprint, "ABC123"));
    // Item order does not matter, unknown items are ignored, "+" is no blank, values are not trimmed.
    EXPECT_EQ(InviteLink::parse("vtss://invite?x=1&code=a+b&fp=" + kFingerprint + "&port=1&host=%20h%20"),
              InviteLink(" h ", 1, kFingerprint, "a+b"));
    // Of an item given twice the first value counts; a bare item before it is no value.
    EXPECT_EQ(InviteLink::parse(link("host&host=first&" + validQuery().substr(15) + "&host=second")),
              InviteLink("first", 12543, kFingerprint, "ABC123"));
}

TEST(InviteLinkTest, SchemeAndHostIgnoreCaseButItemNamesDoNot) {
    // The scheme and host compare without regard to case, and a percent-encoded host part is
    // accepted too.
    for (const std::string prefix : {"VTSS://invite?", "vtss://Invite?", "VtSs://INVITE?", "vtss://%49nvite?"}) {
        SCOPED_TRACE(prefix);
        EXPECT_TRUE(InviteLink::parse(prefix + validQuery()).has_value());
    }
    // Refused forms: another scheme or host, no query, one or three slashes, no scheme, user info
    // with a different host, item names in another case, a trailing blank, a bad escape even in
    // the optional name, and a fragment right after the question mark.
    const std::string refused[] = {
        "https://invite?" + validQuery(),
        "vtss://join?" + validQuery(),
        "vtss://invite",
        "vtss://invite/",
        "vtss:invite?" + validQuery(),
        "vtss:///invite?" + validQuery(),
        "invite?" + validQuery(),
        "vtss://user@invitex?" + validQuery(),
        link("Host=mac.local&port=12543&fp=" + kFingerprint + "&code=ABC123"),
        link("host=mac.local&port=12543&FP=" + kFingerprint + "&code=ABC123"),
        "vtss://invite?" + validQuery() + " ",
        "vtss://invite?" + validQuery("&name=%zz"),
        // An empty query followed by a fragment once made the parameter walk read past the text's end.
        "VTSS://Invite?#rname",
        "vtss://invite?#" + validQuery(),
    };
    for (const auto& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(InviteLink::parse(text).has_value());
    }
}

TEST(InviteLinkTest, ChecksPortFingerprintCodeAndHostValues) {
    // port defaults to 0 because refused cases leave it out. Ports accept a leading + (raw or
    // escaped) and any number of leading zeros within 1 to 65535. The fingerprint must be exactly
    // 64 hex digits after decoding, and host and code must be non-empty.
    const struct {
        std::string query;
        bool accepted;
        std::int64_t port = 0;
    } cases[] = {
        {"host=h&port=65535&fp=" + kFingerprint + "&code=c", true, 65535},
        {"host=h&port=+8080&fp=" + kFingerprint + "&code=c", true, 8080},
        {"host=h&port=%2B8080&fp=" + kFingerprint + "&code=c", true, 8080},
        {"host=h&port=08080&fp=" + kFingerprint + "&code=c", true, 8080},
        {"host=h&port=0000000000000000000000000000001&fp=" + kFingerprint + "&code=c", true, 1},
        {"host=h&port=0&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=65536&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=-1&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=80a&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=%2080&fp=" + kFingerprint + "&code=c", false},
        {"host=h&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint.substr(1) + "&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint + "0&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint.substr(1) + "g&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint.substr(2) + "%C3%A9&code=c", false},
        {"host=h&port=1&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint + "&code=", false},
        {"host=h&port=1&fp=" + kFingerprint, false},
        {"host=&port=1&fp=" + kFingerprint + "&code=c", false},
        {"port=1&fp=" + kFingerprint + "&code=c", false},
        // A value that does not decode to UTF-8 counts as absent.
        {"host=%FF&port=1&fp=" + kFingerprint + "&code=c", false},
        {"host=h&port=1&fp=" + kFingerprint + "&code=c&name=%C3", true, 1},
        // An item without "=" is skipped, also as the last one (it once made the parameter walk overrun).
        {"host=h&port=1&fp=" + kFingerprint + "&code=c&name", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto parsed = InviteLink::parse(link(c.query));
        ASSERT_EQ(parsed.has_value(), c.accepted);
        if (parsed) {
            EXPECT_EQ(parsed->port(), c.port);
            // No accepted case carries a name that decodes. In particular, the %C3 name is dropped
            // while the link itself stays valid, unlike the %zz escape, which refuses the whole
            // link.
            EXPECT_FALSE(parsed->name().has_value());
        }
    }
}

TEST(InviteLinkTest, FingerprintsAreKeptInLowerCase) {
    std::string upper = kFingerprint;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto parsed = InviteLink::parse(link("host=h&port=1&fp=" + upper + "&code=c"));
    ASSERT_TRUE(parsed.has_value());
    // parse and the constructor both lowercase the fingerprint, so upper-case input compares
    // equal; an empty name still differs from no name.
    EXPECT_EQ(parsed->fingerprint(), kFingerprint);
    EXPECT_EQ(InviteLink("h", 1, upper, "c"), InviteLink("h", 1, kFingerprint, "c"));
    EXPECT_NE(InviteLink("h", 1, kFingerprint, "c", ""), InviteLink("h", 1, kFingerprint, "c"));
}

TEST(InviteLinkTest, FingerprintIsTheSha256OfTheDerCertificate) {
    // This first check needs no openssl: it is the digest of an empty byte sequence.
    EXPECT_EQ(nvr::sha256Fingerprint({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    if (!testing_support::TestCertificates::available())
        GTEST_SKIP() << "openssl is not installed";
    const auto& certificate = testing_support::TestCertificates::shared().selfSignedIp;
    const auto result = testing_support::runChild(
        {"sh", "-c", "openssl x509 -in \"$1\" -outform DER | sha256sum", "sh", certificate.certPath});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nvr::sha256Fingerprint(certificate.der), result.out.substr(0, 64));
    // A fingerprint made by sha256Fingerprint is accepted by parse after an encode.
    EXPECT_TRUE(InviteLink::parse(InviteLink("127.0.0.1", 443, nvr::sha256Fingerprint(certificate.der), "c").encode()));
}

TEST(InviteLinkTest, RedeemAlwaysFailsBecauseTheFlowWasRemoved) {
    asio::io_context context;
    try {
        // redeem is awaited on a local context and must throw inviteFlowRemoved; reaching FAIL
        // means it returned a value.
        testing_support::runOn(context, nvr::redeem(InviteLink("h", 1, kFingerprint, "c")));
        FAIL() << "redeem returned a bundle";
    } catch (const nvr::InviteRedeemError& error) {
        EXPECT_EQ(error, nvr::InviteRedeemError::inviteFlowRemoved());
        EXPECT_EQ(error.debugDescription(), "inviteFlowRemoved");
    }
    // debugDescription quotes both fingerprints, what() gives the bare case name, and errors
    // differing only in the actual fingerprint compare unequal.
    EXPECT_EQ(nvr::InviteRedeemError::fingerprintMismatch("aa", "bb").debugDescription(),
              "fingerprintMismatch(expected: \"aa\", actual: \"bb\")");
    EXPECT_STREQ(nvr::InviteRedeemError::missingCertificate().what(), "missingCertificate");
    EXPECT_NE(nvr::InviteRedeemError::fingerprintMismatch("aa", "bb"),
              nvr::InviteRedeemError::fingerprintMismatch("aa", "cc"));
}

} // namespace
