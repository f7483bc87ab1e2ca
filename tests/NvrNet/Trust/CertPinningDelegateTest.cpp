/*
 * These tests check CertPinningDelegate's answers to authentication challenges, the trust policy
 * it builds for each host, and its behaviour in real TLS handshakes. Only server-trust challenges
 * with a chain are decided by the delegate; other kinds are left to default handling. When a pin
 * is set, only the first certificate of the chain is compared to it, byte for byte and length
 * included. The delegate remembers the leaf of each non-empty chain it evaluates, accepted or not,
 * and lastSeenCertificate reports it, including when challenges arrive concurrently on an
 * event-loop pool.
 */
#include "NvrNet/Trust/CertPinningDelegate.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/WebSocket/WebSocketClient.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWebSocketServer.hpp"

#include <boost/asio/io_context.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using nvr::AuthChallengeDisposition;
using nvr::AuthenticationChallenge;
using nvr::AuthenticationMethod;
using nvr::CertificateDer;
using nvr::CertPinningDelegate;
using nvr::ChallengeAnswer;
using nvr::ServerTrust;

const CertificateDer kLeaf = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x01, 0x00, 0x7f};
const CertificateDer kOtherLeaf = {0x30, 0x82, 0x01, 0x0a, 0x02, 0x01, 0x00, 0x7e};
const CertificateDer kIntermediateA = {0x30, 0x01, 0xaa};
const CertificateDer kIntermediateB = {0x30, 0x01, 0xbb};
// Each case is preceded by a challenge carrying this certificate, so the expected lastSeen shows
// whether the case's own challenge replaced it.
const CertificateDer kEarlierLeaf = {0x30, 0x01, 0x01};

AuthenticationChallenge serverTrust(std::vector<CertificateDer> chain) {
    // The first certificate in `chain` is the leaf, which is the only one a pin is compared with.
    return {AuthenticationMethod::serverTrust, ServerTrust{std::move(chain)}};
}

CertificateDer withLastByteFlipped(CertificateDer der) {
    // Flipping the lowest bit of the final byte changes exactly one bit. `der` must not be empty,
    // since back() on an empty vector is undefined.
    der.back() ^= 0x01;
    return der;
}

struct ChallengeCase {
    std::string name;
    std::optional<CertificateDer> pin;
    AuthenticationChallenge challenge;
    AuthChallengeDisposition disposition;
    // What lastSeenCertificate holds afterwards; every case first sees kEarlierLeaf.
    CertificateDer lastSeen;
};

TEST(CertPinningDelegateTest, DecidesEachKindOfChallenge) {
    auto pinCase = [](std::string name, CertificateDer pin, AuthChallengeDisposition disposition) {
        // Each pin case presents a lone kLeaf, which is recorded whether or not the pin matches.
        return ChallengeCase{std::move(name), std::move(pin), serverTrust({kLeaf}), disposition, kLeaf};
    };
    // Non-trust kinds get default handling even with a pin or a chain. An empty chain is refused
    // and not recorded. Length differences alone fail a pin, and a pin equal to an intermediate
    // fails because only the leaf is compared.
    const std::vector<ChallengeCase> cases = {
        {"basic authentication is left to the system",
         kLeaf,
         {AuthenticationMethod::httpBasic, std::nullopt},
         AuthChallengeDisposition::performDefaultHandling,
         kEarlierLeaf},
        {"client certificate request is left to the system",
         std::nullopt,
         {AuthenticationMethod::clientCertificate, ServerTrust{{kLeaf}}},
         AuthChallengeDisposition::performDefaultHandling,
         kEarlierLeaf},
        {"no server trust gives default handling",
         kLeaf,
         {AuthenticationMethod::serverTrust, std::nullopt},
         AuthChallengeDisposition::performDefaultHandling,
         kEarlierLeaf},
        {"empty chain is cancelled and not recorded", std::nullopt, serverTrust({}),
         AuthChallengeDisposition::cancelAuthenticationChallenge, kEarlierLeaf},
        {"no pin accepts any server", std::nullopt, serverTrust({kLeaf, kIntermediateA}),
         AuthChallengeDisposition::useCredential, kLeaf},
        pinCase("exact pin", kLeaf, AuthChallengeDisposition::useCredential),
        pinCase("pin differing in one byte", withLastByteFlipped(kLeaf),
                AuthChallengeDisposition::cancelAuthenticationChallenge),
        pinCase(
            "longer pin",
            [] {
                auto d = kLeaf;
                // This is kLeaf with one trailing zero byte, so the pin matches the leaf's prefix
                // but is longer.
                d.push_back(0);
                return d;
            }(),
            AuthChallengeDisposition::cancelAuthenticationChallenge),
        pinCase("shorter pin", CertificateDer(kLeaf.begin(), kLeaf.end() - 1),
                AuthChallengeDisposition::cancelAuthenticationChallenge),
        pinCase("zero-byte pin", CertificateDer{}, AuthChallengeDisposition::cancelAuthenticationChallenge),
        {"only the leaf is compared", kIntermediateA, serverTrust({kLeaf, kIntermediateA}),
         AuthChallengeDisposition::cancelAuthenticationChallenge, kLeaf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh delegate, so lastSeen starts empty before the priming challenge.
        auto delegate = std::make_shared<CertPinningDelegate>(c.pin);
        EXPECT_EQ(delegate->lastSeenCertificate(), std::nullopt);
        delegate->urlSession(serverTrust({kEarlierLeaf}));

        ChallengeAnswer answer = delegate->urlSession(c.challenge);
        // Casting to int makes a failure print plain numbers for the dispositions.
        EXPECT_EQ(static_cast<int>(answer.disposition), static_cast<int>(c.disposition));
        if (c.disposition == AuthChallengeDisposition::useCredential) {
            // An accepted answer hands back the challenge's own server trust as the credential;
            // refused or deferred answers carry none.
            EXPECT_EQ(answer.credential, c.challenge.serverTrust);
        } else {
            EXPECT_EQ(answer.credential, std::nullopt);
        }
        EXPECT_EQ(delegate->lastSeenCertificate(), c.lastSeen);
    }
}

TEST(CertPinningDelegateTest, DispositionsKeepTheirNumbers) {
    // The numeric values are checked directly, so reordering the enum would fail here.
    EXPECT_EQ(static_cast<int>(AuthChallengeDisposition::useCredential), 0);
    EXPECT_EQ(static_cast<int>(AuthChallengeDisposition::performDefaultHandling), 1);
    EXPECT_EQ(static_cast<int>(AuthChallengeDisposition::cancelAuthenticationChallenge), 2);
}

TEST(CertPinningDelegateTest, SameLeafWithOtherIntermediatesIsAcceptedEachTime) {
    auto delegate = std::make_shared<CertPinningDelegate>(kLeaf);
    // Acceptance depends on the leaf alone, so the same pinned leaf passes with different
    // intermediates on repeated challenges.
    for (const auto& intermediate : {kIntermediateA, kIntermediateB}) {
        EXPECT_EQ(delegate->urlSession(serverTrust({kLeaf, intermediate})).disposition,
                  AuthChallengeDisposition::useCredential);
    }
}

// Challenges answered from a thread pool: every completion runs exactly once, refused ones included, and
// the remembered leaf is always one that a challenge presented, never a torn mix.
TEST(CertPinningDelegateTest, AnswersEveryConcurrentChallengeExactlyOnce) {
    platform::EventLoopGroup group(4);
    auto delegate = std::make_shared<CertPinningDelegate>(kLeaf);
    constexpr int kChallenges = 400;
    std::mutex mutex;
    std::condition_variable allAnswered;
    std::map<int, int> answers;
    std::map<int, AuthChallengeDisposition> dispositions;
    for (int i = 0; i < kChallenges; ++i) {
        // Odd i presents the pinned kLeaf and expects acceptance; even i presents kOtherLeaf and
        // expects refusal. This gives 200 of each.
        delegate->didReceiveChallenge(group.executor(), serverTrust({i % 2 ? kLeaf : kOtherLeaf}),
                                      [&, i](ChallengeAnswer answer) {
                                          // Completions may run on any of the four loop threads,
                                          // so every write to the maps is made under the mutex.
                                          std::lock_guard lock(mutex);
                                          ++answers[i];
                                          dispositions[i] = answer.disposition;
                                          allAnswered.notify_all();
                                      });
    }
    std::unique_lock lock(mutex);
    // The predicate counts distinct indices, so reaching 400 proves each completion ran at least
    // once; the 60 s bound keeps a lost completion from hanging the test.
    ASSERT_TRUE(allAnswered.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return answers.size() == static_cast<std::size_t>(kChallenges); }));
    // The lock is released before shutdown so that a completion still waiting on the mutex can
    // finish.
    lock.unlock();
    group.shutdown();
    for (int i = 0; i < kChallenges; ++i) {
        // After shutdown no more completions can run, so a count of 1 shows each ran exactly once.
        EXPECT_EQ(answers[i], 1) << i;
        EXPECT_EQ(dispositions[i], i % 2 ? AuthChallengeDisposition::useCredential
                                         : AuthChallengeDisposition::cancelAuthenticationChallenge)
            << i;
    }
    auto last = delegate->lastSeenCertificate();
    ASSERT_TRUE(last);
    // The remembered leaf must be exactly one of the two presented, never bytes mixed from both.
    EXPECT_TRUE(*last == kLeaf || *last == kOtherLeaf);
}

TEST(CertPinningDelegateTest, TrustPolicyAcceptsAnyCertificateOnlyWhereAllowed) {
    using Mode = platform::tls::TrustPolicy::Mode;
    struct Case {
        std::string name;
        std::optional<CertificateDer> pin;
        std::string host;
        bool capture;
        Mode mode;
    };
    const std::vector<Case> cases = {
        {"pin toward a remote host", kLeaf, "nvr.example.com", false, Mode::pinned},
        {"pin toward loopback", kLeaf, "127.0.0.1", false, Mode::pinned},
        {"pin during a capture", kLeaf, "", true, Mode::pinned},
        {"no pin toward a remote host", std::nullopt, "nvr.example.com", false, Mode::systemRoots},
        {"no pin toward a remote address", std::nullopt, "192.168.1.20", false, Mode::systemRoots},
        {"no pin toward 127.0.0.1", std::nullopt, "127.0.0.1", false, Mode::acceptAny},
        {"no pin toward localhost", std::nullopt, "localhost", false, Mode::acceptAny},
        {"no pin toward ::1", std::nullopt, "::1", false, Mode::acceptAny},
        {"no pin during a capture", std::nullopt, "", true, Mode::acceptAny},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<CertPinningDelegate>(c.pin);
        // A capture case has no host, so capturePolicy is used instead of trustPolicy.
        auto policy = c.capture ? delegate->capturePolicy() : delegate->trustPolicy(c.host);
        EXPECT_EQ(policy.mode(), c.mode);
        // Whatever the mode, the handshake reports to the delegate and the pin decides.
        EXPECT_EQ(policy.evaluate(kLeaf, true), true);
        // The other leaf is accepted only when no pin is set, whatever mode the policy reports.
        EXPECT_EQ(policy.evaluate(kOtherLeaf, true), !c.pin.has_value());
        // The last evaluation presented kOtherLeaf, and it is remembered even when refused.
        EXPECT_EQ(delegate->lastSeenCertificate(), kOtherLeaf);
    }
}

// Real TLS handshakes: the delegate decides a wss connection to an in-process server.
class CertPinningDelegateHandshakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::TestCertificates::available()) {
            GTEST_SKIP() << "openssl is not installed";
        }
    }

    // Connects and closes; true when the server was accepted.
    static bool connects(const std::string& url, platform::tls::TrustPolicy policy) {
        // Each connection attempt gets its own io_context.
        asio::io_context context;
        platform::ws::ConnectOptions options;
        options.trust = std::move(policy);
        // A failed handshake must surface as a tlsFailed WebSocketError; any other exception type
        // is not caught here.
        try {
            return testing_support::runOn(
                context, [](std::string url, platform::ws::ConnectOptions options) -> asio::awaitable<bool> {
                    auto ws = co_await platform::ws::WebSocketClient::connect(url, options);
                    // The socket is closed right after the handshake, since only acceptance is
                    // being tested.
                    co_await ws->close(platform::ws::closeCode::goingAway);
                    co_return true;
                }(url, std::move(options)));
        } catch (const platform::ws::WebSocketError& error) {
            EXPECT_EQ(error.kind(), platform::ws::WebSocketError::Kind::tlsFailed) << error.what();
            return false;
        }
    }
};

TEST_F(CertPinningDelegateHandshakeTest, AcceptsOnlyThePinnedServerAndRemembersWhatItSaw) {
    const auto& certs = testing_support::TestCertificates::shared();
    // The server presents selfSignedIp, so only a pin on that certificate's DER can match.
    testing_support::TestWebSocketServer server({.tls = certs.selfSignedIp});
    struct Case {
        std::string name;
        std::optional<CertificateDer> pin;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"pinned to the server's certificate", certs.selfSignedIp.der, true},
        {"pinned to another certificate", certs.selfSignedLocalhost.der, false},
        {"pin one byte off", withLastByteFlipped(certs.selfSignedIp.der), false},
        {"no pin toward a loopback address", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<CertPinningDelegate>(c.pin);
        EXPECT_EQ(connects(server.url("/ws/live"), delegate->trustPolicy("127.0.0.1")), c.accepted);
        // The server's certificate is remembered whether the handshake is accepted or refused.
        EXPECT_EQ(delegate->lastSeenCertificate(), certs.selfSignedIp.der);
    }
}

} // namespace
