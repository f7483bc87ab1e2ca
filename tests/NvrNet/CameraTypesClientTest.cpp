/*
 * Runs CameraTypesClient against a local scripted HTTP server. The tests check the Authorization
 * header that each credential set produces, the conversion of the brand catalogue and of one
 * camera type into domain values, and the error kinds for refused or malformed replies. The
 * fixture owns an event-loop group, a shared HTTP client and the server; each test makes clients
 * with its own credentials and drives their coroutines through run. Replies are queued with
 * enqueue or fixed with setDefaultReply, and the server keeps every request, which is read back by
 * index.
 */
#include "NvrNet/Transport/CameraTypesClient.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeRecorder.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::FakeRecorder;

namespace http = platform::http;
using nvr::CameraTypesClient;
using nvr::NVRError;
using testing_support::ScriptedReply;
using testing_support::TestHttpServer;
using Kind = NVRError::Kind;

// "Acme" appears twice; the brands test expects a single Acme with only model X2, so the later
// entry replaces the earlier one.
const std::string kBrands =
    R"({"ver":"7","brands":[{"name":"Acme","models":[{"name":"X1","modes":[{"name":"RTSP","id":"acme.rtsp"}]}]},)"
    R"({"name":"Acme","models":[{"name":"X2","modes":[{"name":"JPEG","id":"acme.jpeg"}]}]}]})";
// The Name default "Door #1" should give the friendly name "Door", and the PortRTSP capability
// should set hasRtspPort.
const std::string kType =
    R"({"ver":"7","name":"Acme.X2","capabilities":[{"param":"Name","friendlyName":"Name","kind":"String",)"
    R"("default":"Door #1"},{"param":"PortRTSP","friendlyName":"Port","kind":"Int","default":"554"}]})";

class CameraTypesClientTest : public ::testing::Test {
protected:
    // Each call makes a new client that shares the fixture's executor and HTTP client, so the
    // server sees the requests of all clients in one sequence.
    std::unique_ptr<CameraTypesClient> makeClient(std::optional<std::string> token, std::optional<std::string> user,
                                                  std::optional<std::string> password) {
        return std::make_unique<CameraTypesClient>(group.executor(), httpClient, std::move(token), std::move(user),
                                                   std::move(password));
    }

    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    platform::EventLoopGroup group{2};
    std::shared_ptr<http::Client> httpClient = std::make_shared<http::Client>(http::ClientConfiguration{}, group);
    TestHttpServer server;
};

TEST_F(CameraTypesClientTest, CredentialsGiveTheExpectedAuthorization) {
    struct Case {
        std::string name;
        std::optional<std::string> token;
        std::optional<std::string> user;
        std::optional<std::string> password;
        std::optional<std::string> header;
    };
    // Any token, even an empty one, gives Bearer and the client keeps no user name or password.
    // Without a token, an empty user name sends no Authorization header at all, while an empty
    // password still sends Basic.
    const std::vector<Case> cases = {
        {"token drops user and password", "tok", "admin", "secret", "Bearer tok"},
        {"empty token", "", "admin", "secret", "Bearer "},
        {"empty user name", std::nullopt, "", "secret", std::nullopt},
        {"empty password", std::nullopt, "admin", "", "Basic YWRtaW46"},
    };
    // One default reply serves every case, since each case makes exactly one request.
    server.setDefaultReply(FakeRecorder::json(200, kType));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto client = makeClient(c.token, c.user, c.password);
        if (c.token) {
            EXPECT_FALSE(client->json.username);
            EXPECT_FALSE(client->json.password);
        }
        run(client->fetchCameraType(server.url("/vtnvr/cameratypes/cameras/Acme.X2")));
        // Requests pile up across cases, so case i's request is the i-th recorded and the count is
        // i + 1.
        ASSERT_EQ(server.requestCount(), i + 1);
        const auto request = server.requests()[i];
        EXPECT_EQ(request.method, "GET");
        // A GET here carries no body, so no Content-Type header may be sent.
        EXPECT_FALSE(request.header("Content-Type"));
        if (c.header) {
            // The search includes the CRLF on both sides, so it matches only a whole header line
            // whose value is exactly the expected one.
            EXPECT_NE(request.rawHead.find("\r\nAuthorization: " + *c.header + "\r\n"), std::string::npos)
                << request.rawHead;
        } else {
            EXPECT_FALSE(request.header("Authorization"));
        }
    }
}

TEST_F(CameraTypesClientTest, FetchesAndConvertsBrandsAndTypes) {
    auto client = makeClient("tok", std::nullopt, std::nullopt);
    server.enqueue(FakeRecorder::json(200, kBrands));
    auto brands = run(client->fetchCameraBrands(server.url("/vtnvr/cameratypes/types")));
    ASSERT_EQ(brands.size(), 1u);
    EXPECT_EQ(brands.at("Acme").models.size(), 1u);
    EXPECT_EQ(brands.at("Acme").models.at("X2").codecs.at(nvr::CameraBrand::ModeEnum::jpeg), "acme.jpeg");

    server.enqueue(FakeRecorder::json(200, kType));
    auto type = run(client->fetchCameraType(server.url("/vtnvr/cameratypes/cameras/Acme.X2")));
    EXPECT_EQ(type.FriendlyName, "Door");
    EXPECT_EQ(type.DeviceTypeId, "Acme.X2");
    EXPECT_TRUE(type.hasRtspPort);

    // Nothing is remembered: a second call is a second request.
    server.enqueue(FakeRecorder::json(200, kBrands));
    run(client->fetchCameraBrands(server.url("/vtnvr/cameratypes/types")));
    // The earlier queued replies were each used once, so the third fetch of the brands shows that
    // no cached catalogue was returned.
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.requests()[0].target, "/vtnvr/cameratypes/types");
}

TEST_F(CameraTypesClientTest, FailuresReachTheCallerUnchanged) {
    struct Case {
        std::string name;
        ScriptedReply reply;
        Kind kind;
        std::optional<std::string> text;
    };
    // A bare 500 stays serverError with its status, but a 500 whose body has a message becomes
    // operationNotAllowed carrying that text. A 200 reply that is not a catalogue or a type is a
    // decodingError.
    const std::vector<Case> cases = {
        {"401", FakeRecorder::json(401, ""), Kind::accessDenied, std::nullopt},
        {"403", FakeRecorder::json(403, "{}"), Kind::accessDenied, std::nullopt},
        {"500", FakeRecorder::json(500, ""), Kind::serverError, std::nullopt},
        {"500 with a message", FakeRecorder::json(500, R"({"message":"catalogue missing"})"), Kind::operationNotAllowed,
         "catalogue missing"},
        {"not a catalogue", FakeRecorder::json(200, R"({"ver":"1"})"), Kind::decodingError, std::nullopt},
    };
    auto client = makeClient(std::nullopt, "admin", "secret");
    for (const auto& c : cases) {
        // The reply is queued once for each fetch, and both fetch methods must map it to the same
        // error kind and text.
        for (bool brands : {true, false}) {
            SCOPED_TRACE(c.name + (brands ? " (brands)" : " (type)"));
            server.enqueue(c.reply);
            try {
                if (brands) {
                    run(client->fetchCameraBrands(server.url("/vtnvr/cameratypes/types")));
                } else {
                    run(client->fetchCameraType(server.url("/vtnvr/cameratypes/cameras/A")));
                }
                ADD_FAILURE() << "no error";
            } catch (const NVRError& error) {
                EXPECT_EQ(error.kind(), c.kind) << error.debugDescription();
                EXPECT_EQ(error.text(), c.text);
                if (c.kind == Kind::serverError) {
                    EXPECT_EQ(error.status(), 500);
                }
            }
        }
    }
}

} // namespace
