/*
 * Checks how a host name picks a trust mode and how a policy judges a server's leaf certificate.
 * The loopback cases cover all of 127/8, ::1 with or without brackets, the IPv4-mapped loopback
 * and "localhost" in any case, but not fully qualified or lookalike names. evaluate takes the
 * leaf, whether its chain verified, and an optional slot for the refusal text. decidedBy adds a
 * further check, and observing adds a hook that sees each leaf.
 */
#include "Platform/Tls/TrustPolicy.hpp"

#include <gtest/gtest.h>

namespace {

using platform::tls::Der;
using platform::tls::isIpLiteral;
using platform::tls::isLoopbackHost;
using platform::tls::TrustPolicy;

TEST(TlsTrustPolicyTest, LoopbackHostsAreRecognisedAndOthersAreNot) {
    struct Case {
        const char* host;
        bool loopback;
        bool literal;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true, true},
        {"127.255.0.9", true, true},
        {"::1", true, true},
        {"[::1]", true, true},
        {"::ffff:127.0.0.1", true, true},
        {"localhost", true, false},
        {"LocalHost", true, false},
        // Fully qualified, the name is DNS's to answer: the hosts file does not match it.
        {"localhost.", false, false},
        {"LOCALHOST.", false, false},
        {"localhost..", false, false},
        {"127.0.0.1.", false, false},
        {"128.0.0.1", false, true},
        {"10.0.0.1", false, true},
        {"::2", false, true},
        {"localhost.example.com", false, false},
        {"mylocalhost", false, false},
        {"127.0.0.1.nip.io", false, false},
        {"nvr.test", false, false},
        {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(isLoopbackHost(c.host), c.loopback);
        EXPECT_EQ(isIpLiteral(c.host), c.literal);
    }
}

TEST(TlsTrustPolicyTest, UnpinnedHostVerifiesAgainstSystemRootsUnlessLoopback) {
    // In these cases forUnpinnedHost follows isLoopbackHost: "localhost." is not loopback and so
    // needs the system roots.
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("127.0.0.1").mode(), TrustPolicy::Mode::acceptAny);
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("localhost").mode(), TrustPolicy::Mode::acceptAny);
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("::1").mode(), TrustPolicy::Mode::acceptAny);
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("192.168.1.20").mode(), TrustPolicy::Mode::systemRoots);
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("nvr.example.com").mode(), TrustPolicy::Mode::systemRoots);
    EXPECT_EQ(TrustPolicy::forUnpinnedHost("localhost.").mode(), TrustPolicy::Mode::systemRoots);
    EXPECT_TRUE(TrustPolicy::forUnpinnedHost("nvr.example.com").checksHostName());
    // A pin names the certificate itself, so the host name is not checked.
    EXPECT_FALSE(TrustPolicy::pinned({1, 2}).checksHostName());
    EXPECT_EQ(TrustPolicy::forCapture().mode(), TrustPolicy::Mode::acceptAny);
}

TEST(TlsTrustPolicyTest, EvaluateDecidesByModeChainAndExactPin) {
    // The variants flip one bit at the same length, append a byte, and drop the last byte, so
    // neither a prefix nor an extension of the pin may pass.
    const Der leaf = {0x30, 0x82, 0x01, 0x0a, 0x42};
    Der oneByteOff = leaf;
    oneByteOff[3] ^= 0x01;
    Der longer = leaf;
    longer.push_back(0);
    Der shorter(leaf.begin(), leaf.end() - 1);

    struct Case {
        const char* name;
        TrustPolicy policy;
        bool chainVerified;
        bool accepted;
        std::string reason;
    };
    // A pin is compared byte for byte with the leaf and decides without the chain: an equal pin
    // accepts an unverified chain and an unequal one refuses a verified chain. A decidedBy check
    // can only narrow: it refuses under accept-any, but cannot rescue a failed pin, whose reason
    // is the one reported.
    const std::vector<Case> cases = {
        {"pin equal", TrustPolicy::pinned(leaf), false, true, ""},
        {"pin one byte off", TrustPolicy::pinned(oneByteOff), true, false,
         "certificate does not match the pinned certificate"},
        {"pin longer", TrustPolicy::pinned(longer), true, false, "certificate does not match the pinned certificate"},
        {"pin shorter", TrustPolicy::pinned(shorter), true, false, "certificate does not match the pinned certificate"},
        {"empty pin", TrustPolicy::pinned({}), true, false, "certificate does not match the pinned certificate"},
        {"system roots verified", TrustPolicy::systemRoots(), true, true, ""},
        {"system roots not verified", TrustPolicy::systemRoots(), false, false, "certificate is not trusted"},
        {"capture", TrustPolicy::forCapture(), false, true, ""},
        {"decision narrows accept-any", TrustPolicy::forCapture().decidedBy([](const Der&) { return false; }), true,
         false, "certificate refused by the trust decision"},
        {"decision cannot widen a pin", TrustPolicy::pinned(oneByteOff).decidedBy([](const Der&) { return true; }),
         true, false, "certificate does not match the pinned certificate"},
        {"decision agrees", TrustPolicy::pinned(leaf).decidedBy([](const Der& d) { return d.size() == 5; }), false,
         true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An accepted case must leave the reason empty.
        std::string reason;
        EXPECT_EQ(c.policy.evaluate(leaf, c.chainVerified, &reason), c.accepted);
        EXPECT_EQ(reason, c.reason);
    }
}

TEST(TlsTrustPolicyTest, ObserverSeesTheLeafEvenWhenItIsRefused) {
    const Der leaf = {1, 2, 3};
    std::vector<Der> seen;
    // The observer records the leaf whether it is refused or accepted, in the order of evaluation.
    auto policy = TrustPolicy::pinned({9, 9, 9}).observing([&](const Der& d) { seen.push_back(d); });
    EXPECT_FALSE(policy.evaluate(leaf, true));
    EXPECT_TRUE(TrustPolicy::forCapture().observing([&](const Der& d) { seen.push_back(d); }).evaluate({4}, false));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], leaf);
    EXPECT_EQ(seen[1], Der{4});
}

} // namespace
