#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Tls/TrustPolicy.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace {

using platform::http::Client;
using platform::http::ClientConfiguration;
using platform::http::HttpError;
using platform::http::Request;
using platform::tls::Der;
using platform::tls::TrustPolicy;
using testing_support::ScriptedReply;
using testing_support::TestCertificate;
using testing_support::TestCertificates;
using testing_support::TestHttpServer;

asio::awaitable<std::string> fetchText(std::shared_ptr<Client> client, std::string url) {
    Request request;
    request.url = std::move(url);
    auto response = co_await client->execute(std::move(request));
    auto body = co_await response.collect();
    co_return std::string(body.begin(), body.end());
}

class HttpTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestCertificates::available()) {
            GTEST_SKIP() << "the openssl program is not installed";
        }
    }
    platform::EventLoopGroup group{2};
};

TEST_F(HttpTlsTest, TrustFollowsThePinTheHostAndTheRoots) {
    const auto& certs = TestCertificates::shared();
    Der oneByteOff = certs.selfSignedIp.der;
    oneByteOff[oneByteOff.size() / 2] ^= 0x01;

    struct Case {
        const char* name;
        const TestCertificate* server;
        std::string host;                  // in the URL; names other than localhost are mapped to 127.0.0.1
        std::optional<TrustPolicy> policy; // unset: the client's rule for unpinned hosts
        bool trustCa;                      // SSL_CERT_FILE holds the private CA (else an unrelated certificate)
        bool accepted;
        std::string failure; // part of the error's details
    };
    const std::vector<Case> cases = {
        {"pin matches", &certs.selfSignedIp, "127.0.0.1", TrustPolicy::pinned(certs.selfSignedIp.der), false, true, ""},
        {"pin one byte changed", &certs.selfSignedIp, "127.0.0.1", TrustPolicy::pinned(oneByteOff), false, false,
         "does not match the pinned certificate"},
        {"pin of another certificate", &certs.selfSignedIp, "127.0.0.1",
         TrustPolicy::pinned(certs.selfSignedLocalhost.der), false, false, "does not match the pinned certificate"},
        {"empty pin", &certs.selfSignedIp, "127.0.0.1", TrustPolicy::pinned({}), false, false,
         "does not match the pinned certificate"},
        {"pin ignores the host name", &certs.selfSignedIp, "nvr.test", TrustPolicy::pinned(certs.selfSignedIp.der),
         false, true, ""},
        {"pin ignores the roots", &certs.caSignedLeaf, "127.0.0.1", TrustPolicy::pinned(certs.caSignedLeaf.der), false,
         true, ""},
        {"no pin, loopback address", &certs.selfSignedIp, "127.0.0.1", std::nullopt, false, true, ""},
        {"no pin, localhost", &certs.selfSignedLocalhost, "localhost", std::nullopt, false, true, ""},
        {"no pin, other name, self-signed", &certs.selfSignedLocalhost, "nvr.test", std::nullopt, true, false,
         "self-signed"},
        {"no pin, other name, trusted CA", &certs.caSignedLeaf, "nvr.test", std::nullopt, true, true, ""},
        {"no pin, other name, CA not trusted", &certs.caSignedLeaf, "nvr.test", std::nullopt, false, false,
         "unable to get local issuer"},
        {"system roots, wrong host name", &certs.caSignedLeaf, "wrong.test", std::nullopt, true, false, "mismatch"},
        {"system roots by address", &certs.caSignedLeaf, "127.0.0.1", TrustPolicy::systemRoots(), true, true, ""},
        {"decision refuses a matching pin", &certs.selfSignedIp, "127.0.0.1",
         TrustPolicy::pinned(certs.selfSignedIp.der).decidedBy([](const Der&) { return false; }), false, false,
         "refused by the trust decision"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::ScopedCertFile roots(c.trustCa ? certs.ca.certPath : certs.selfSignedIp.certPath);
        TestHttpServer server(*c.server);
        server.setDefaultReply(ScriptedReply::text(200, "secure"));
        ClientConfiguration configuration;
        configuration.tls = c.policy;
        configuration.addressOverrides = {
            {"nvr.test", "127.0.0.1"}, {"wrong.test", "127.0.0.1"}, {"localhost", "127.0.0.1"}};
        auto client = std::make_shared<Client>(configuration, group);
        try {
            EXPECT_EQ(testing_support::runOn(group, fetchText(client, server.url(c.host, "/x"))), "secure");
            EXPECT_TRUE(c.accepted) << "accepted";
        } catch (const HttpError& error) {
            EXPECT_FALSE(c.accepted) << error.debugDescription();
            EXPECT_EQ(error.kind(), HttpError::Kind::tlsHandshakeFailed) << error.debugDescription();
            EXPECT_NE(error.details().find(c.failure), std::string::npos) << error.details();
        }
    }
}

TEST_F(HttpTlsTest, ServerNameIsSentOnlyForDnsNames) {
    const auto& certs = TestCertificates::shared();
    TestHttpServer server(certs.selfSignedLocalhost);
    ClientConfiguration configuration;
    configuration.tls = TrustPolicy::pinned(certs.selfSignedLocalhost.der);
    configuration.addressOverrides = {{"nvr.test", "127.0.0.1"}};
    auto client = std::make_shared<Client>(configuration, group);
    for (const char* host : {"127.0.0.1", "nvr.test"}) {
        testing_support::runOn(group, fetchText(client, server.url(host, "/")));
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].serverName, "");
    EXPECT_EQ(requests[1].serverName, "nvr.test");
}

TEST_F(HttpTlsTest, ObserverSeesTheServerLeafAlsoWhenThePinRefusesIt) {
    const auto& certs = TestCertificates::shared();
    TestHttpServer server(certs.selfSignedIp);
    std::mutex mutex;
    std::vector<Der> seen;
    ClientConfiguration configuration;
    configuration.tls = TrustPolicy::pinned(certs.selfSignedLocalhost.der).observing([&](const Der& leaf) {
        std::lock_guard lock(mutex);
        seen.push_back(leaf);
    });
    auto client = std::make_shared<Client>(configuration, group);
    EXPECT_THROW(testing_support::runOn(group, fetchText(client, server.url("/"))), HttpError);
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], certs.selfSignedIp.der);
}

TEST_F(HttpTlsTest, KeepAliveReusesTheTlsConnection) {
    const auto& certs = TestCertificates::shared();
    TestHttpServer server(certs.selfSignedIp);
    server.setDefaultReply(ScriptedReply::text(200, "again"));
    ClientConfiguration configuration;
    configuration.tls = TrustPolicy::pinned(certs.selfSignedIp.der);
    auto client = std::make_shared<Client>(configuration, group);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(testing_support::runOn(group, fetchText(client, server.url("/"))), "again");
    }
    EXPECT_EQ(server.connectionCount(), 1u);
}

asio::awaitable<int> postBody(std::shared_ptr<Client> client, std::string url, std::vector<std::uint8_t> body) {
    Request request;
    request.method = platform::http::Method::post;
    request.url = std::move(url);
    request.body = std::move(body);
    auto response = co_await client->execute(std::move(request));
    co_await response.collect();
    co_return response.status();
}

// Small bodies travel in one TLS record with their head, large ones after it: both must arrive byte for byte,
// and the connection must stay usable for the next request.
TEST_F(HttpTlsTest, RequestBodiesOfEverySizeArriveIntactOnOneConnection) {
    const auto& certs = TestCertificates::shared();
    TestHttpServer server(certs.selfSignedIp);
    server.setDefaultReply(ScriptedReply::text(200, "ok"));
    ClientConfiguration configuration;
    configuration.tls = TrustPolicy::pinned(certs.selfSignedIp.der);
    auto client = std::make_shared<Client>(configuration, group);
    const std::vector<std::size_t> sizes = {1, 16384, 16385, 65535, 65536, 65537, 300000};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<std::uint8_t> body(size);
        for (std::size_t i = 0; i < size; ++i) {
            body[i] = static_cast<std::uint8_t>(i * 131 + i / 256);
        }
        EXPECT_EQ(testing_support::runOn(group, postBody(client, server.url("/upload"), body)), 200);
        auto requests = server.requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().header("Content-Length"), std::to_string(size));
        EXPECT_TRUE(requests.back().body == std::string(body.begin(), body.end()));
    }
    EXPECT_EQ(server.connectionCount(), 1u);
}

} // namespace
