/*
 * Exercises OldHttpService's sendJSON and its user operations against the fixture's scripted
 * recorder, which keeps every request it receives for later inspection. sendJSON is reached
 * through onService inside a coroutine, and the tests check header order, the encoded body, the
 * refusal to encode bad bodies and how each reply maps to an NVRError kind. The user tests follow
 * add, update and delete through their write and read-back requests. They also cover the name
 * search used when no usable id comes back, the reachability state left after failures, and the
 * refusal to send passwords over plain HTTP to a remote host.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/UserDTO.hpp"
#include "ServiceFixture.hpp"

#include <boost/json/object.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace http = platform::http;
using nvr::NVRError;
using nvr::NVRUser;
using nvr::OldHttpService;
using nvr::OperationStatusDTO;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using Kind = NVRError::Kind;

// Listing and creation share this route; single users sit below it under their recorder id.
const char* const kUsersRoute = "/vtnvr/users";

class SendJSONTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);

    // Runs sendJSON against system/system on the service through onService, with method, body and
    // extra headers captured by value into the coroutine.
    OperationStatusDTO send(http::Method method, boost::json::value body, OldHttpService::ExtraHeaders extra = {}) {
        return run(service->onService([this, method, body, extra]() -> asio::awaitable<OperationStatusDTO> {
            co_return co_await service->sendJSON(service->makeURL("system/system"), method, body, extra);
        }));
    }
};

// The extra headers keep their given order, X-Second before X-First, after Authorization and the
// JSON Content-Type. Host and Content-Length are left out of the comparison.
TEST_F(SendJSONTest, SendsAuthorizationThenContentTypeThenTheExtraHeadersInOrderWithTheEncodedBody) {
    recorder.on("PUT", "/vtnvr/system/system", FakeRecorder::operationStatus("TRUE"));
    boost::json::object body;
    body["IsRecording"] = "1";
    auto status = send(http::Method::put, body, {{"X-Second", "2"}, {"X-First", "1"}, {"Content-Type", "text/x"}});
    EXPECT_TRUE(status.success);

    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.body, R"({"IsRecording":"1"})");
    std::vector<std::string> names;
    std::vector<std::string> contentTypes;
    for (const auto& [name, value] : request.headers) {
        if (name == "Content-Type") {
            contentTypes.push_back(value);
        }
        if (name != "Host" && name != "Content-Length" && name != "Content-Type") {
            names.push_back(name);
        }
    }
    // Added, never replacing: the extra "Content-Type" comes after ours.
    EXPECT_EQ(contentTypes, (std::vector<std::string>{"application/json", "text/x"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Authorization", "X-Second", "X-First"}));
    // Positions follow the order in which the headers were sent; std::find returns the first
    // Content-Type, which is the service's own.
    const auto headerNames = request.headerNames();
    auto position = [&](const std::string& name) {
        return std::find(headerNames.begin(), headerNames.end(), name) - headerNames.begin();
    };
    EXPECT_LT(position("Authorization"), position("Content-Type"));
    EXPECT_LT(position("Content-Type"), position("X-Second"));
    // The fixed value produced by the fixture's basic credentials.
    EXPECT_EQ(request.header("Authorization"), "Basic YWRtaW46c2VjcmV0");
}

// Called with only a URL, sendJSON issues the DELETE this route is scripted for, with an empty
// object as the body. A status of "yes" does not count as success, and the message is carried
// over.
TEST_F(SendJSONTest, TheDeleteMemberSendsAnEmptyObject) {
    recorder.on("DELETE", "/vtnvr/users/4", FakeRecorder::operationStatus("yes", "no such user"));
    auto status = run(service->onService([this]() -> asio::awaitable<OperationStatusDTO> {
        co_return co_await service->sendJSON(service->makeURL("users/{}", {"4"}));
    }));
    EXPECT_FALSE(status.success);
    EXPECT_EQ(status.message, "no such user");
    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

// Non-finite numbers, including one nested in an array, and two strings the encoder rejects, one
// as a value and one as a key, all fail as decodingError with a cause attached. No request leaves.
TEST_F(SendJSONTest, ABodyThatCannotBeEncodedFailsWithDecodingErrorAndSendsNothing) {
    std::vector<boost::json::value> bodies;
    bodies.push_back(boost::json::object{{"x", std::numeric_limits<double>::quiet_NaN()}});
    bodies.push_back(boost::json::object{{"x", boost::json::array{1, std::numeric_limits<double>::infinity()}}});
    bodies.push_back(boost::json::object{{"name", "caf\xC3"}});
    bodies.push_back(boost::json::object{{"\xFF", "key"}});
    for (const auto& body : bodies) {
        auto error = errorOf(service->onService([this, body]() -> asio::awaitable<OperationStatusDTO> {
            co_return co_await service->sendJSON(service->makeURL("system/system"), http::Method::post, body);
        }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::decodingError);
        EXPECT_TRUE(error->cause());
    }
    EXPECT_EQ(recorder.requestCount(), 0u);
}

// Each case re-scripts the same route. A 200 without status fields, or with an empty body, is a
// decodingError. A 500 with a message becomes operationNotAllowed with that text. A 404 is a
// serverError that keeps its status, and a 403 is accessDenied. Text and status are checked only
// where a case sets them.
TEST_F(SendJSONTest, RepliesAreReadAsTheJsonClientReadsThem) {
    struct Case {
        testing_support::ScriptedReply reply;
        Kind kind;
        std::optional<std::string> text;
        std::optional<std::int64_t> status;
    };
    std::vector<Case> cases = {
        {FakeRecorder::json(200, R"({"success":true})"), Kind::decodingError, std::nullopt, std::nullopt},
        {FakeRecorder::json(200, ""), Kind::decodingError, std::nullopt, std::nullopt},
        {FakeRecorder::json(500, R"({"message":"disk full"})"), Kind::operationNotAllowed, "disk full", std::nullopt},
        {FakeRecorder::json(404, R"({"message":"gone"})"), Kind::serverError, std::nullopt, 404},
        {FakeRecorder::json(403, ""), Kind::accessDenied, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        recorder.on("POST", "/vtnvr/system/system", c.reply);
        auto error = errorOf(service->onService([this]() -> asio::awaitable<OperationStatusDTO> {
            co_return co_await service->sendJSON(service->makeURL("system/system"), http::Method::post,
                                                 boost::json::object{{"a", 1}});
        }));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
        if (c.text) {
            EXPECT_EQ(error->text(), c.text);
        }
        if (c.status) {
            EXPECT_EQ(error->status(), c.status);
        }
    }
}

// ---- Users ----

class UsersTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);

    // Builds a user with only the id, the name and the password set; the password defaults to
    // "pw".
    static NVRUser user(std::int64_t id, std::string name, std::string password = "pw") {
        NVRUser user;
        user.id = id;
        user.username = std::move(name);
        user.password = std::move(password);
        return user;
    }
    static testing_support::ScriptedReply userReply(const std::string& id, const std::string& name) {
        return FakeRecorder::json(200, R"({"Id":")" + id + R"(","Name":")" + name + R"(","Role":"1"})");
    }
};

// Recorder ids 3 and 1 are packed with first part 1, and the reply order is kept rather than
// sorted.
TEST_F(UsersTest, ListsUsersInReplyOrderWithThisServersIds) {
    recorder.on("GET", kUsersRoute, FakeRecorder::json(200, R"([{"Id":"3","Name":"b"},{"Id":"1","Name":"a"}])"));
    auto users = run(service->listUsers());
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].id, pack(1, 3));
    EXPECT_EQ(users[0].username, "b");
    EXPECT_EQ(users[1].id, pack(1, 1));
}

// The id in a successful POST status chooses the read-back path. When both "id" and "Id" are
// present, "id" (4) wins; "+7" and "007" both parse to 7, "-2" stays signed, and "True" counts as
// success. The user returned is the one read back (id 12), not the one sent. Each round must add
// exactly one POST and one GET.
TEST_F(UsersTest, AddUserReadsTheCreatedUserBackByItsThirtyTwoBitId) {
    struct Case {
        testing_support::ScriptedReply status;
        std::string readBack;
    };
    const std::vector<Case> cases = {
        {FakeRecorder::operationStatus("true", std::nullopt, "9", "Id"), "/vtnvr/users/9"},
        {FakeRecorder::json(200, R"({"success":"true","id":"4","Id":"9"})"), "/vtnvr/users/4"},
        {FakeRecorder::operationStatus("true", std::nullopt, "+7"), "/vtnvr/users/7"},
        {FakeRecorder::operationStatus("True", std::nullopt, "007"), "/vtnvr/users/7"},
        {FakeRecorder::operationStatus("true", std::nullopt, "-2"), "/vtnvr/users/-2"},
    };
    for (const auto& c : cases) {
        recorder.on("POST", kUsersRoute, c.status);
        recorder.on("GET", c.readBack, userReply("12", "eve"));
        const auto before = recorder.requestCount();
        auto added = run(service->addUser(user(0, "eve")));
        EXPECT_EQ(added.id, pack(1, 12));
        EXPECT_EQ(added.role, nvr::NVRUserRole::viewer);
        auto requests = recorder.requests();
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests[before].json->as_object().at("Name"), "eve");
        EXPECT_EQ(requests[before].json->as_object().at("Password"), "pw");
        EXPECT_EQ(requests[before + 1].path, c.readBack);
    }
    // No request went to an unscripted route.
    EXPECT_TRUE(recorder.unrouted().empty());
}

// When the id is missing, empty, not a number or 4294967296 (one past the unsigned 32-bit range),
// the service searches the listing. There it matches the name in canonically equivalent form,
// skips "jose", and returns the listing's spelling.
TEST_F(UsersTest, AddUserWithoutAUsableIdFindsTheUserByACanonicallyEquivalentName) {
    // "José" composed on the way out, decomposed in the listing.
    recorder.on("GET", kUsersRoute,
                FakeRecorder::json(200, R"([{"Id":"2","Name":"jose"},{"Id":"5","Name":"Jose)"
                                        "\xCC\x81"
                                        R"("}])"));
    for (std::optional<std::string> id :
         {std::optional<std::string>(), std::optional<std::string>(""), std::optional<std::string>("abc"),
          std::optional<std::string>("4294967296")}) {
        recorder.on("POST", kUsersRoute, FakeRecorder::operationStatus("true", std::nullopt, id));
        auto added = run(service->addUser(user(0, "Jos\xC3\xA9")));
        EXPECT_EQ(added.id, pack(1, 5));
        EXPECT_EQ(added.username, "Jose\xCC\x81");
    }
}

// A successful POST with no id, followed by a listing that lacks "eve", gives a serverError with
// status 500.
TEST_F(UsersTest, AddUserThatCannotBeFoundAfterwardsIsAServerErrorAndAFailedListIsCountedTwice) {
    recorder.on("POST", kUsersRoute, FakeRecorder::operationStatus("true"));
    recorder.on("GET", kUsersRoute, FakeRecorder::json(200, R"([{"Id":"2","Name":"ann"}])"));
    auto error = errorOf(service->addUser(user(77, "eve")));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(error->status(), 500);

    // The list fails: listUsers and addUser both count it, so the third failure comes with the next one.
    recorder.on("GET", kUsersRoute, FakeRecorder::json(503, ""));
    EXPECT_EQ(errorOf(service->addUser(user(0, "eve")))->kind(), Kind::serverError);
    // After these failures, reachability reports offline with the 503 server error.
    EXPECT_EQ(run(service->reachability()), ReachabilityState::offline(nvr::OfflineReason::serverError(503)));
}

// False statuses end every write with operationNotAllowed, whose text is empty when no message is
// given. No read-back follows, which leaves three requests in all.
TEST_F(UsersTest, AnUnsuccessfulWriteFailsWithItsMessageAndReadsNothingBack) {
    recorder.on("POST", kUsersRoute, FakeRecorder::operationStatus("false"));
    recorder.on("PUT", "/vtnvr/users/3", FakeRecorder::operationStatus("false", "name taken"));
    recorder.on("DELETE", "/vtnvr/users/3", FakeRecorder::operationStatus("no", "last admin"));
    auto add = errorOf(service->addUser(user(0, "eve")));
    EXPECT_EQ(add->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(add->text(), "");
    EXPECT_EQ(errorOf(service->updateUser(user(pack(1, 3), "eve")))->text(), "name taken");
    EXPECT_EQ(errorOf(service->deleteUser(pack(1, 3)))->text(), "last admin");
    EXPECT_EQ(recorder.requestCount(), 3u);
    EXPECT_TRUE(recorder.unrouted().empty());
}

// The recorder id is the low half of the packed id, written as a signed number, so pack(1, -1)
// goes to /users/-1. The "999" in the PUT status is ignored, and the read-back uses the same path.
// An id packed with 2 is refused before any request, which keeps the count at two writes plus two
// reads.
TEST_F(UsersTest, UpdateUserWritesAndReadsBackTheLowHalfAsSignedDecimal) {
    for (auto [id, path] : std::vector<std::pair<std::int64_t, std::string>>{{pack(1, 15), "/vtnvr/users/15"},
                                                                             {pack(1, -1), "/vtnvr/users/-1"}}) {
        recorder.on("PUT", path, FakeRecorder::operationStatus("true", std::nullopt, "999"));
        recorder.on("GET", path, userReply("15", "eve"));
        // A user read from the recorder has no password: none is sent.
        auto updated = run(service->updateUser(user(id, "eve", "")));
        EXPECT_EQ(updated.username, "eve");
        auto writes = recorder.requests("PUT", path);
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_FALSE(writes[0].json->as_object().contains("Password"));
        EXPECT_EQ(recorder.requests("GET", path).size(), 1u);
    }
    EXPECT_EQ(errorOf(service->updateUser(user(pack(2, 15), "eve")))->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(recorder.requestCount(), 4u);
}

TEST_F(UsersTest, DeleteUserSendsADeleteWithAnEmptyJsonBody) {
    recorder.on("DELETE", "/vtnvr/users/4", FakeRecorder::operationStatus("true"));
    run(service->deleteUser(pack(1, 4)));
    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
}

// A service without credentials that targets nvr.test, resolved to loopback only through the
// client override, counts as another computer. The listing still goes out, but add and update fail
// with operationNotAllowed before sending, which leaves one request.
TEST_F(UsersTest, PasswordsAreNotSentOverPlainHttpToAnotherComputer) {
    auto settings = service_testing::settingsFor(CredentialMode::none, recorder.port());
    settings.address = "nvr.test";
    settings.configureClient = [](http::ClientConfiguration& configuration) {
        configuration.addressOverrides = {{"nvr.test", "127.0.0.1"}};
    };
    auto remote = makeService(settings);
    recorder.on("GET", kUsersRoute, FakeRecorder::json(200, "[]"));
    EXPECT_TRUE(run(remote->listUsers()).empty());
    EXPECT_EQ(errorOf(remote->addUser(user(0, "eve")))->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(errorOf(remote->updateUser(user(pack(1, 3), "eve")))->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(recorder.requestCount(), 1u);
}

} // namespace
