#include "NvrStorageDaemon/StorageDaemonClient.hpp"

#include "NvrAPI/DaemonDecodeError.hpp"
#include "Platform/Http/HttpError.hpp"
#include "support/AsyncTesting.hpp"
#include "support/LogLinesSince.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/json/object.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace {

using nvr::DaemonClientError;
using nvr::StorageDaemonClient;
using platform::http::Method;
using testing_support::ScriptedReply;
using testing_support::TestCertificates;
using testing_support::TestHttpServer;
using Kind = DaemonClientError::Kind;

// Text as a byte vector, the form that bodies take going into and out of the client.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Returns the DaemonClientError that f throws. Any other exception fails the test and is rethrown;
// no exception also fails it, and an unauthorized error is returned only so that the function has
// a value.
template <class F> DaemonClientError expectClientError(F&& f) {
    try {
        f();
    } catch (const DaemonClientError& error) {
        return error;
    } catch (const std::exception& error) {
        ADD_FAILURE() << "other error: " << error.what();
        throw;
    }
    ADD_FAILURE() << "no error";
    return DaemonClientError::unauthorized();
}

// A daemon on 127.0.0.1 with a self-signed certificate made for this run.
class StorageDaemonClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestCertificates::available()) {
            GTEST_SKIP() << "the openssl program is not installed";
        }
        // The server presents the selfSignedIp certificate; the pins below are compared with its
        // DER bytes.
        server = std::make_unique<TestHttpServer>(certs().selfSignedIp);
    }

    // One certificate set, shared by every test in the process.
    static const TestCertificates& certs() { return TestCertificates::shared(); }

    std::unique_ptr<StorageDaemonClient> client(std::string user = "admin", std::string password = "secret",
                                                std::optional<nvr::CertificateDer> pin = std::nullopt) {
        // Connects to the test server's port on 127.0.0.1. A pin, when given, is the certificate
        // the client must see from the server.
        return std::make_unique<StorageDaemonClient>("127.0.0.1", server->port(), std::move(user), std::move(password),
                                                     std::move(pin));
    }

    // Runs the task on the fixture's context; the client's errors are thrown from here.
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(context, std::move(task)); }

    // What this case logs: the suite's cases share one process and its log.
    testing_support::LogLinesSince logged;
    std::unique_ptr<TestHttpServer> server;
    asio::io_context context;
};

TEST(DaemonClientErrorTest, UserTextsAndDebugTexts) {
    struct Case {
        DaemonClientError error;
        std::string user;
        std::string debug;
    };
    auto cause = std::make_exception_ptr(platform::http::HttpError(platform::http::HttpError::Kind::connectionRefused));
    // userMessage and what() give the same text. A server error with an empty message falls back
    // to a general text, a status of 0 is kept as it is, and transport puts the cause's own user
    // message after its prefix.
    const std::vector<Case> cases{
        {DaemonClientError::malformedURL("/a b"), "Internal error: invalid path '/a b'.", "malformedURL(\"/a b\")"},
        {DaemonClientError::malformedResponse("bad"), "Unexpected response format: bad", "malformedResponse(\"bad\")"},
        {DaemonClientError::server(403, "No"), "No", "server(status: 403, message: \"No\")"},
        {DaemonClientError::server(500, ""), "The Storage Server returned an error.",
         "server(status: 500, message: \"\")"},
        {DaemonClientError::server(0, "Manager has not registered with the daemon yet."),
         "Manager has not registered with the daemon yet.",
         "server(status: 0, message: \"Manager has not registered with the daemon yet.\")"},
        {DaemonClientError::transport(cause),
         "Connection failed: " +
             platform::http::HttpError(platform::http::HttpError::Kind::connectionRefused).userMessage(),
         "transport(" +
             platform::http::HttpError(platform::http::HttpError::Kind::connectionRefused).debugDescription() + ")"},
        {DaemonClientError::unauthorized(),
         "Storage Server rejected the request (401). Use 'Repair Storage Server' in the status section above, then "
         "try again.",
         "unauthorized"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.userMessage(), c.user);
        EXPECT_EQ(std::string(c.error.what()), c.user);
        EXPECT_EQ(c.error.debugDescription(), c.debug);
    }
    // cause() compares equal to the exception pointer the error was built with.
    EXPECT_EQ(DaemonClientError::transport(cause).cause(), cause);
}

TEST(StorageDaemonClientRules, ValidateResponse) {
    struct Case {
        int status;
        std::string body;
        std::optional<Kind> kind; // none: passes
        std::string message;
    };
    // Statuses 200 to 299 pass with the body unchanged; 300 already fails, and 401 is unauthorized
    // whatever the body. Other failures use a non-empty message string when it is the object's
    // only key; otherwise they use the whole body, or "HTTP" and the status for an empty body or
    // the bytes ff fe.
    const std::vector<Case> cases{
        {200, "{\"a\":1}", std::nullopt, ""},
        {204, "", std::nullopt, ""},
        {299, "x", std::nullopt, ""},
        {401, "{\"message\":\"Token expired\"}", Kind::unauthorized, ""},
        {403, "{\"message\":\"Full Disk Access required\"}", Kind::server, "Full Disk Access required"},
        {500, "{\"message\":\"\"}", Kind::server, "{\"message\":\"\"}"},
        {500, "{\"message\":5}", Kind::server, "{\"message\":5}"},
        {500, "{\"message\":\"m\",\"code\":5}", Kind::server, "{\"message\":\"m\",\"code\":5}"},
        {404, "not here", Kind::server, "not here"},
        {502, "", Kind::server, "HTTP 502"},
        {503, "\xff\xfe", Kind::server, "HTTP 503"},
        {300, "", Kind::server, "HTTP 300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        if (!c.kind) {
            EXPECT_EQ(StorageDaemonClient::validateResponse(c.status, bytes(c.body)), bytes(c.body));
            continue;
        }
        auto error = expectClientError([&] { StorageDaemonClient::validateResponse(c.status, bytes(c.body)); });
        EXPECT_EQ(error.kind(), *c.kind);
        // Status and text are checked only for server errors.
        if (*c.kind == Kind::server) {
            EXPECT_EQ(error.status(), c.status);
            EXPECT_EQ(error.text(), c.message);
        }
    }
}

TEST(StorageDaemonClientRules, UrlsFromHostPortPathAndQuery) {
    // The scheme is https; an IPv6 address gets brackets unless it already has them, and port 0 is
    // accepted.
    EXPECT_EQ(StorageDaemonClient::makeBase("127.0.0.1", 12543), "https://127.0.0.1:12543");
    EXPECT_EQ(StorageDaemonClient::makeBase("nvr.local", 0), "https://nvr.local:0");
    EXPECT_EQ(StorageDaemonClient::makeBase("::1", 443), "https://[::1]:443");
    EXPECT_EQ(StorageDaemonClient::makeBase("[fe80::1]", 443), "https://[fe80::1]:443");
    // The letters make this a host name, not an address, although it starts like one.
    EXPECT_EQ(StorageDaemonClient::makeBase("10.0.0.5.nip.io", 12543), "https://10.0.0.5.nip.io:12543");
    EXPECT_EQ(StorageDaemonClient::makeURL(StorageDaemonClient::makeBase("10.0.0.5.nip.io", 12543), "/v1/status", {}),
              "https://10.0.0.5.nip.io:12543/v1/status");
    EXPECT_EQ(StorageDaemonClient::makeURL(StorageDaemonClient::makeBase("127.0.0.1.example", 1), "", {{"a", "1"}}),
              "https://127.0.0.1.example:1/?a=1");
    // Digits and dots alone are an IPv4 address or no host.
    for (std::string_view bad :
         {"", "bad host", "a/b", "x?y", "[nvr.local]", "user@host", "1.2.3", "1.2.3.256", "01.2.3.4", "1.2.3.4.5"}) {
        EXPECT_EQ(StorageDaemonClient::makeBase(bad, 443), std::nullopt) << bad;
    }
    // Ports outside 0 to 65535 give no base.
    EXPECT_EQ(StorageDaemonClient::makeBase("h", 65536), std::nullopt);
    EXPECT_EQ(StorageDaemonClient::makeBase("h", -1), std::nullopt);

    const std::optional<std::string> base = "https://h:1";
    struct Case {
        std::string path;
        nvr::DaemonQueryItems query;
        std::string url;
    };
    // A missing leading slash is added, and an empty path becomes "/". Space, ? and # in the path
    // are percent-encoded so they stay part of it. Query items keep their given order, and keys
    // and values are percent-encoded as UTF-8 bytes, e.g. ü becomes %C3%BC.
    const std::vector<Case> cases{
        {"/v1/status", {}, "https://h:1/v1/status"},
        {"v1/status", {}, "https://h:1/v1/status"},
        {"", {}, "https://h:1/"},
        {"/a b/c?d#e", {}, "https://h:1/a%20b/c%3Fd%23e"},
        {"/x", {{"b", "2"}, {"a", "1 +&=/?"}, {"ü", ""}}, "https://h:1/x?b=2&a=1%20%2B%26%3D%2F%3F&%C3%BC="},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StorageDaemonClient::makeURL(base, c.path, c.query), c.url) << c.path;
    }
    // With no base there is no URL.
    EXPECT_EQ(StorageDaemonClient::makeURL(std::nullopt, "/x", {}), std::nullopt);
}

TEST_F(StorageDaemonClientTest, SendsCredentialsAcceptAndTheQueryInOrder) {
    server->enqueue(ScriptedReply::text(200, "{\"ok\":\"yes\"}", "application/json"));
    auto daemon = client();
    // The query is given as z then a, and the target below keeps that order rather than sorting
    // it.
    auto body = run(daemon->executeRaw(Method::get, "/v1/cams", {{"z", "1"}, {"a", "x y"}}, std::nullopt));
    EXPECT_EQ(body, bytes("{\"ok\":\"yes\"}"));
    auto request = server->requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/cams?z=1&a=x%20y");
    // Basic authorization built from the client's user and password.
    EXPECT_EQ(request.header("Authorization"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_EQ(request.header("Accept"), "application/json");
    // A request without a body carries no Content-Type.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    // bearerHeaderValue returns the same Basic value that the Authorization header carried.
    EXPECT_EQ(daemon->bearerHeaderValue(), "Basic YWRtaW46c2VjcmV0");
    // The base is https with the host and the server's port.
    EXPECT_EQ(daemon->daemonBase(), "https://127.0.0.1:" + std::to_string(server->port()));
}

TEST_F(StorageDaemonClientTest, EmptyCredentialsStillSendBasicOfAColon) {
    server->setDefaultReply(ScriptedReply::text(204, ""));
    auto daemon = client("", "");
    // An empty user and password still produce a Basic header rather than none.
    EXPECT_EQ(daemon->authHeaderValue(), "Basic Og==");
    run(daemon->sendVoid(Method::delete_, "/v1/x", {}));
    EXPECT_EQ(server->requests().at(0).header("Authorization"), "Basic Og==");
    EXPECT_EQ(server->requests().at(0).target, "/v1/x");
}

TEST_F(StorageDaemonClientTest, BodiesTravelAsJsonWithTheirContentType) {
    server->setDefaultReply(ScriptedReply::text(200, "{\"n\":7}", "application/json"));
    auto daemon = client();
    boost::json::object body{{"enabled", true}};
    // send encodes the body as JSON and decodes the reply into the requested type.
    auto reply = run(daemon->send<boost::json::value>(Method::put, "/v1/remote-access", {}, boost::json::value(body)));
    EXPECT_EQ(reply.at("n").as_int64(), 7);
    auto request = server->requests().at(0);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.body, "{\"enabled\":true}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    // A body the encoder refuses fails with the encoder's own error, before anything is sent.
    boost::json::value notFinite(std::numeric_limits<double>::infinity());
    // The body is encoded before anything is sent, so the encoder's std::invalid_argument reaches
    // the caller and the request count stays at one.
    EXPECT_THROW(run(daemon->sendVoid(Method::put, "/v1/x", {}, notFinite)), std::invalid_argument);
    EXPECT_EQ(server->requestCount(), 1u);
}

TEST_F(StorageDaemonClientTest, NoContentFailsSendButNotSendVoid) {
    server->setDefaultReply(ScriptedReply::text(204, ""));
    auto daemon = client();
    // sendVoid accepts a 204 with no body.
    run(daemon->sendVoid(Method::post, "/v1/thing", {}));
    // send needs a body to decode, so an empty 204 reply is a malformedResponse.
    auto error = expectClientError([&] { run(daemon->send<boost::json::value>(Method::get, "/v1/thing", {})); });
    EXPECT_EQ(error.kind(), Kind::malformedResponse);
    auto typed = expectClientError([&] {
        server->setDefaultReply(ScriptedReply::text(200, "{\"a\":\"text\"}"));
        // A JSON object where an integer is wanted is also a malformedResponse.
        run(daemon->send<std::int64_t>(Method::get, "/v1/thing", {}));
    });
    EXPECT_EQ(typed.kind(), Kind::malformedResponse);
}

TEST_F(StorageDaemonClientTest, ErrorStatusesAreLoggedWithoutTheQuery) {
    // Replies are used in order: the 403 answers the first request and the 401 the second.
    server->enqueue(ScriptedReply::text(403, "{\"message\":\"Forbidden thing\"}", "application/json"));
    server->enqueue(ScriptedReply::text(401, "{\"message\":\"ignored\"}", "application/json"));
    auto daemon = client();
    auto forbidden = expectClientError([&] {
        run(daemon->executeRaw(Method::get, "/v1/thing", {{"token", "hush"}}, std::nullopt));
    });
    EXPECT_EQ(forbidden.kind(), Kind::server);
    EXPECT_EQ(forbidden.userMessage(), "Forbidden thing");
    // The log line gives the method, the URL without its query, the status and the error's debug
    // text, with the host in the masked form the log uses.
    const std::string expected = "executeRaw ✗ GET https://x.x.x.1:" + std::to_string(server->port()) +
                                 "/v1/thing status=403 error=server(status: 403, message: \"Forbidden thing\")";
    EXPECT_TRUE(logged.holds(expected)) << expected;
    // The query value never reaches the log.
    EXPECT_FALSE(logged.holds("hush"));

    auto unauthorized = expectClientError([&] { run(daemon->executeRaw(Method::get, "/v1/other", {}, std::nullopt)); });
    // A 401 is unauthorized, and its body's message is ignored.
    EXPECT_EQ(unauthorized.kind(), Kind::unauthorized);
    EXPECT_TRUE(logged.holds("/v1/other status=401 error=unauthorized"));
}

TEST_F(StorageDaemonClientTest, PinDecidesTrust) {
    server->setDefaultReply(ScriptedReply::text(200, "{}"));
    auto pinned = client("a", "b", certs().selfSignedIp.der);
    // A pin equal to the server's certificate lets the request through.
    EXPECT_EQ(run(pinned->executeRaw(Method::get, "/v1/status", {}, std::nullopt)), bytes("{}"));
    // The certificate delegate records the server's DER bytes as the last certificate seen.
    EXPECT_EQ(pinned->certDelegate()->lastSeenCertificate(), certs().selfSignedIp.der);

    auto mismatched = client("a", "b", certs().selfSignedLocalhost.der);
    // A pin of a different certificate makes the request fail as a transport error.
    auto error = expectClientError([&] { run(mismatched->executeRaw(Method::get, "/v1/status", {}, std::nullopt)); });
    EXPECT_EQ(error.kind(), Kind::transport);
    EXPECT_TRUE(error.userMessage().starts_with("Connection failed: "));
    // There is still one request: the mismatched client's request never reached the server.
    EXPECT_EQ(server->requestCount(), 1u);
    EXPECT_TRUE(logged.holds("✗ GET https://x.x.x.1:" + std::to_string(server->port()) + "/v1/status error="));
}

TEST_F(StorageDaemonClientTest, HostThatMakesNoUrlFailsEveryRequest) {
    StorageDaemonClient daemon("bad host", 443, "a", "b", std::nullopt);
    // A host that makes no base gives no daemonBase, and every request then fails as malformedURL,
    // naming the path.
    EXPECT_EQ(daemon.daemonBase(), std::nullopt);
    auto error = expectClientError([&] { run(daemon.executeRaw(Method::get, "/v1/status", {}, std::nullopt)); });
    EXPECT_EQ(error.kind(), Kind::malformedURL);
    EXPECT_EQ(error.text(), "/v1/status");
    // The static calls fail the same way, each naming its own fixed path.
    auto status = expectClientError([&] { run(StorageDaemonClient::checkStatus("bad host", 1, std::nullopt)); });
    EXPECT_EQ(status.text(), "/v1/status");
    auto ports = expectClientError(
        [&] { run(StorageDaemonClient::setPorts("bad host", 1, "a", "b", std::nullopt, 1, 2, std::nullopt)); });
    EXPECT_EQ(ports.text(), "/vtnvr/system/system");
}

TEST_F(StorageDaemonClientTest, SetPortsSendsOnlyThePresentSettings) {
    // The 200 reply is not JSON, yet setPorts succeeds, so its reply body is not decoded.
    server->setDefaultReply(ScriptedReply::text(200, "ignored"));
    const auto port = server->port();
    const auto pin = certs().selfSignedIp.der;
    // With all three settings absent, the body is an empty object.
    run(StorageDaemonClient::setPorts("127.0.0.1", port, "u", "p", pin, std::nullopt, std::nullopt, std::nullopt));
    // Present settings go in as httpPort, httpsPort and bindScope, in that order.
    run(StorageDaemonClient::setPorts("127.0.0.1", port, "u", "p", pin, 8080, 8443, nvr::BindScope::loopback));
    auto requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].target, "/vtnvr/system/system");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Authorization"), "Basic dTpw");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].body, "{\"httpPort\":8080,\"httpsPort\":8443,\"bindScope\":\"loopback\"}");
    // Every static call has a connection of its own.
    EXPECT_EQ(server->connectionCount(), 2u);

    server->setDefaultReply(ScriptedReply::text(500, "{\"message\":\"port in use\"}"));
    auto error = expectClientError(
        [&] { run(StorageDaemonClient::setPorts("127.0.0.1", port, "u", "p", pin, 1, std::nullopt, std::nullopt)); });
    EXPECT_EQ(error.kind(), Kind::server);
    // The text of a 500 error is the message from its JSON body.
    EXPECT_EQ(error.text(), "port in use");
}

TEST_F(StorageDaemonClientTest, GetSystemDecodesTheSettings) {
    server->enqueue(ScriptedReply::text(
        200, "{\"httpsPort\":12543,\"httpPort\":8080,\"bindScope\":\"loopback\",\"addresses\":[\"10.0.0.2\"]}"));
    // This second reply holds only bindScope, and the second call below must fail to decode it.
    server->enqueue(ScriptedReply::text(200, "{\"bindScope\":\"all\"}"));
    auto info = run(StorageDaemonClient::getSystem("127.0.0.1", server->port(), "u", "p", std::nullopt));
    EXPECT_EQ(info.httpsPort, 12543);
    EXPECT_EQ(info.httpPort, 8080);
    EXPECT_EQ(info.bindScope, nvr::BindScope::loopback);
    EXPECT_EQ(info.addresses, std::vector<std::string>{"10.0.0.2"});
    EXPECT_EQ(server->requests().at(0).method, "GET");
    EXPECT_EQ(server->requests().at(0).header("Content-Type"), std::nullopt);
    // A reply that does not decode throws DaemonDecodeError, not DaemonClientError.
    EXPECT_THROW(run(StorageDaemonClient::getSystem("127.0.0.1", server->port(), "u", "p", std::nullopt)),
                 nvr::DaemonDecodeError);
}

TEST_F(StorageDaemonClientTest, CapturingSendsCredentialsOnlyToTheCapturedCertificate) {
    server->setDefaultReply(ScriptedReply::text(200, "{\"httpsPort\":12543}"));
    // No pin is given; the certificate is captured from the server before the credentials are
    // sent.
    auto result = run(StorageDaemonClient::getSystemCapturingCert("127.0.0.1", server->port(), "u", "p"));
    EXPECT_EQ(result.info.httpsPort, 12543);
    EXPECT_EQ(result.capturedCertificate, certs().selfSignedIp.der);
    // One connection only looked at the certificate and sent nothing; the one request carried the credentials.
    ASSERT_EQ(server->requestCount(), 1u);
    EXPECT_EQ(server->requests()[0].header("Authorization"), "Basic dTpw");
    EXPECT_EQ(server->requests()[0].target, "/vtnvr/system/system");
    // Two connections: one for the capture and one for the request.
    EXPECT_EQ(server->connectionCount(), 2u);
}

TEST_F(StorageDaemonClientTest, CapturingFromNobodyIsATransportFailure) {
    const auto port = server->port();
    // Dropping the server leaves nothing listening on the port.
    server.reset();
    auto error =
        expectClientError([&] { run(StorageDaemonClient::getSystemCapturingCert("127.0.0.1", port, "u", "p")); });
    // A failed connection is a transport error.
    EXPECT_EQ(error.kind(), Kind::transport);
}

TEST_F(StorageDaemonClientTest, CheckStatusSendsNoHeadersAndIgnoresTheStatus) {
    server->enqueue(ScriptedReply::text(503, "{\"version\":\"2.1.0\",\"status\":\"starting\"}"));
    server->enqueue(ScriptedReply::text(401, "Unauthorized"));
    // The 503 reply's body is still decoded, so checkStatus does not act on the status.
    auto status = run(StorageDaemonClient::checkStatus("127.0.0.1", server->port(), certs().selfSignedIp.der));
    EXPECT_EQ(status.version, "2.1.0");
    EXPECT_EQ(status.status, "starting");
    auto request = server->requests().at(0);
    EXPECT_EQ(request.target, "/v1/status");
    // checkStatus sends neither credentials nor an Accept header.
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("Accept"), std::nullopt);

    auto error = expectClientError(
        [&] { run(StorageDaemonClient::checkStatus("127.0.0.1", server->port(), certs().selfSignedIp.der)); });
    // A 401 with a non-JSON body is a malformedResponse, not unauthorized: the status is ignored,
    // and only decoding fails.
    EXPECT_EQ(error.kind(), Kind::malformedResponse);
}

} // namespace
