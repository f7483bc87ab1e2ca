/*
 * Tests HTTPJSONClient against scripted local servers: how it builds requests and their
 * Authorization header, maps HTTP statuses and transport, TLS and time-out failures onto NVRError
 * kinds, decodes bodies however they are split on the wire, and formats pretty JSON and trace
 * texts. The fixture owns a two-thread EventLoopGroup and a TestHttpServer. Each test builds a
 * fresh client with makeJson, enqueues a ScriptedReply before the call that should receive it, and
 * drives the awaitable with run, or with errorOf when a failure is expected. The server records
 * each request it receives, so the tests can check what was actually sent.
 */
#include "NvrNet/Transport/HTTPJSONClient.hpp"

#include "NvrNet/Wire/OperationStatusDTO.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Tls/TrustPolicy.hpp"
#include "support/AsyncTesting.hpp"
#include "support/FakeRecorder.hpp"
#include "support/SilentPeerTimers.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <boost/asio/ssl/error.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using testing_support::FakeRecorder;

namespace http = platform::http;
using nvr::HTTPJSONClient;
using nvr::NVRError;
using nvr::OperationStatusDTO;
using testing_support::RecordedRequest;
using testing_support::ScriptedReply;
using testing_support::TestHttpServer;
using Kind = NVRError::Kind;

// Where the body starts in a reply's wire bytes.
std::size_t headSize(const ScriptedReply& reply) {
    // The head ends at the first blank line, and the 4 skips the CRLFCRLF itself, so the returned
    // offset is the index of the first body byte.
    return reply.rawBytes().find("\r\n\r\n") + 4;
}

// A reply that announces `declared` body bytes, sends `sent` of them and then never sends more.
ScriptedReply stalledBody(int status, std::string sent, std::uint64_t declared) {
    // The reply keeps the real bytes of `sent` but announces `declared` bytes, so a client
    // trusting the length keeps waiting for more.
    auto reply = FakeRecorder::json(status, std::move(sent));
    reply.declaredLength = declared;
    // Taken after declaredLength is set, so it measures the reply as it will be sent; the server
    // writes all of it and then goes quiet without closing.
    reply.stallAfterBytes = reply.rawBytes().size();
    return reply;
}

// HTTP header names are case-insensitive, so names are lowercased before comparing; this catches a
// second header that differs only in case.
std::size_t countAuthorizationHeaders(const RecordedRequest& request) {
    return static_cast<std::size_t>(std::count_if(request.headers.begin(), request.headers.end(), [](const auto& h) {
        std::string name = h.first;
        // The cast to unsigned char keeps std::tolower defined for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        return name == "authorization";
    }));
}

// Member order matters: group is declared first, so it exists before any client that makeJson
// builds on it.
class HTTPJSONClientTest : public ::testing::Test {
protected:
    // Each call builds its own http::Client on the shared group, and the credentials reach the
    // client unchanged; by default there are none.
    HTTPJSONClient makeJson(http::ClientConfiguration configuration = {},
                            std::optional<std::string> token = std::nullopt,
                            std::optional<std::string> user = std::nullopt,
                            std::optional<std::string> password = std::nullopt) {
        return HTTPJSONClient(std::make_shared<http::Client>(std::move(configuration), group), std::move(token),
                              std::move(user), std::move(password));
    }

    // Blocks until the awaitable finishes on the group; errorOf depends on a failure leaving this
    // call as a thrown exception.
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    // The NVRError a task ends with; a task that succeeds fails the test.
    template <class T> std::optional<NVRError> errorOf(asio::awaitable<T> task) {
        try {
            run(std::move(task));
        } catch (const NVRError& error) {
            return error;
        }
        ADD_FAILURE() << "the task succeeded";
        return std::nullopt;
    }

    platform::EventLoopGroup group{2};
    TestHttpServer server;
};

// ---- request building ----

struct AuthorizationCase {
    std::string name;
    std::optional<std::string> token;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Compared against the request head with a leading CRLF, so the whole line must match,
    // including its value and trailing CRLF.
    std::optional<std::string> headerLine; // exactly as on the wire; nullopt: no header at all
};

TEST_F(HTTPJSONClientTest, SendsOneAuthorizationHeaderChosenByTheCredentials) {
    // The rules in this table: any token, even an empty one, gives Bearer and overrides user and
    // password. Otherwise Basic needs a non-empty user and a present password, which may be empty.
    // Every other combination sends no Authorization header at all.
    const std::vector<AuthorizationCase> cases = {
        {"token wins over user and password", "tok-1", "admin", "secret", "Authorization: Bearer tok-1\r\n"},
        {"empty token still gives bearer", "", "admin", "secret", "Authorization: Bearer \r\n"},
        {"user and password give basic", std::nullopt, "admin", "secret", "Authorization: Basic YWRtaW46c2VjcmV0\r\n"},
        {"empty password counts as present", std::nullopt, "user", "", "Authorization: Basic dXNlcjo=\r\n"},
        {"no password gives nothing", std::nullopt, "admin", std::nullopt, std::nullopt},
        {"empty user gives nothing", std::nullopt, "", "secret", std::nullopt},
        {"no user gives nothing", std::nullopt, std::nullopt, "secret", std::nullopt},
        {"no credentials give nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // A default reply answers every iteration, so the loop needs no enqueue per case.
    server.setDefaultReply(FakeRecorder::json(200, R"({"success":"true"})"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.name);
        auto json = makeJson({}, c.token, c.user, c.password);
        auto request = json.makeRequest(server.url("/vtnvr/status"), http::Method::get);
        // The header is already in the request that makeRequest returns, before anything is sent.
        EXPECT_EQ(request.headers.size(), c.headerLine ? 1u : 0u);
        run(json.fetch<OperationStatusDTO>(std::move(request)));

        // The server keeps its records across iterations, so after case i exactly i + 1 requests
        // exist and index i is this case's own request.
        ASSERT_EQ(server.requestCount(), i + 1);
        const auto recorded = server.requests()[i];
        EXPECT_EQ(countAuthorizationHeaders(recorded), c.headerLine ? 1u : 0u);
        if (c.headerLine) {
            // The leading CRLF anchors the match to the start of a header line, so a value that
            // merely ends with the expected text cannot pass.
            EXPECT_NE(recorded.rawHead.find("\r\n" + *c.headerLine), std::string::npos) << recorded.rawHead;
        }
    }
}

TEST_F(HTTPJSONClientTest, MakeRequestKeepsUrlAndMethodAndAddsNoBody) {
    auto json = makeJson({}, "t");
    // The URL holds an encoded slash and a query string; it must come back byte for byte, without
    // being decoded or re-encoded, for every method.
    for (auto method : {http::Method::get, http::Method::put, http::Method::post, http::Method::delete_}) {
        auto request = json.makeRequest("https://nvr.test:8443/vtnvr/storage/a%2Fb?x=1", method);
        EXPECT_EQ(request.method, method);
        EXPECT_EQ(request.url, "https://nvr.test:8443/vtnvr/storage/a%2Fb?x=1");
        // makeRequest never attaches a body, not even for put or post.
        EXPECT_FALSE(request.body);
    }
}

TEST_F(HTTPJSONClientTest, SendUsesTheTenSecondTimeout) {
    auto json = makeJson();
    // The public timeout field is the client's own per-request deadline, separate from the
    // http::ClientConfiguration timeouts.
    EXPECT_EQ(json.timeout, std::chrono::seconds(10));
    EXPECT_EQ(json.log.subsystem(), "Pellucam");
    EXPECT_EQ(json.log.category(), "HTTPJSONClient");
}

TEST(EmptyBodyTest, EncodesAsEmptyObject) {
    // EmptyBody is the payload to send when an endpoint needs a body but no fields; it serialises
    // as an empty object.
    EXPECT_EQ(platform::serializeJson(nvr::toJson(nvr::EmptyBody{})), "{}");
}

// ---- status mapping ----

struct StatusCase {
    std::string name;
    ScriptedReply reply;
    Kind kind;
    std::optional<std::int64_t> status;
    std::optional<std::string> text;
};

TEST_F(HTTPJSONClientTest, MapsEachStatusClassWithAndWithoutAMessageBody) {
    // 70 KiB of padding is more than the client reads from an error body, so the message is never
    // seen and the 503 keeps its status.
    auto oversized = FakeRecorder::json(503, R"({"message":"too long to read",)" + std::string(70 * 1024, ' ') + "}");
    auto cutShort = FakeRecorder::json(401, R"({"message":"cut"})");
    // The body `{"message":"cut"}` is 17 bytes; closing after the first 8 leaves unparsable JSON,
    // so the 401 falls back to accessDenied.
    cutShort.dropAfterBytes = headSize(cutShort) + 8;
    auto completeThenDropped = FakeRecorder::json(403, R"({"message":"seen before the drop"})");
    // Announcing 500 bytes while the whole 35-byte object arrives before the drop: the JSON is
    // complete even though the read ends in an error, and the message is still used.
    completeThenDropped.declaredLength = 500;
    completeThenDropped.dropAfterBytes = completeThenDropped.rawBytes().size();

    // The expected mapping: a JSON object whose values are all strings, with a non-empty "message"
    // (one blank counts), turns 401, 403 and 500 into operationNotAllowed carrying that text. The
    // key match is case-sensitive. Without such a message, 401 and 403 give accessDenied with no
    // status. Every other status, including 404, 302, 400 and 409 even with a message, and 5xx
    // without one, gives serverError carrying the HTTP status.
    const std::vector<StatusCase> cases = {
        {"401 with a message", FakeRecorder::json(401, R"({"message":"Full Disk Access required","reason":"tcc"})"),
         Kind::operationNotAllowed, std::nullopt, "Full Disk Access required"},
        {"401 with an empty body", FakeRecorder::json(401, ""), Kind::accessDenied, std::nullopt, std::nullopt},
        {"401 with an empty message", FakeRecorder::json(401, R"({"message":""})"), Kind::accessDenied, std::nullopt,
         std::nullopt},
        {"401 whose object also holds a number", FakeRecorder::json(401, R"({"message":"no","code":5})"),
         Kind::accessDenied, std::nullopt, std::nullopt},
        {"401 with a message under another case", FakeRecorder::json(401, R"({"Message":"no"})"), Kind::accessDenied,
         std::nullopt, std::nullopt},
        {"403 with a one-blank message", FakeRecorder::json(403, R"({"message":" "})"), Kind::operationNotAllowed,
         std::nullopt, " "},
        {"403 with a text body", ScriptedReply::text(403, "Forbidden"), Kind::accessDenied, std::nullopt, std::nullopt},
        {"401 body cut part way", cutShort, Kind::accessDenied, std::nullopt, std::nullopt},
        {"403 body complete before the connection broke", completeThenDropped, Kind::operationNotAllowed, std::nullopt,
         "seen before the drop"},
        {"500 with a message", FakeRecorder::json(500, R"({"message":"setDiskRecording failed"})"),
         Kind::operationNotAllowed, std::nullopt, "setDiskRecording failed"},
        {"503 without a body", FakeRecorder::json(503, ""), Kind::serverError, 503, std::nullopt},
        {"500 with an array body", FakeRecorder::json(500, R"(["message"])"), Kind::serverError, 500, std::nullopt},
        {"599 with a null message", FakeRecorder::json(599, R"({"message":null})"), Kind::serverError, 599,
         std::nullopt},
        {"503 body beyond the error body cap", oversized, Kind::serverError, 503, std::nullopt},
        {"404 with a message", FakeRecorder::json(404, R"({"message":"not here"})"), Kind::serverError, 404,
         std::nullopt},
        {"302 redirect", FakeRecorder::json(302, ""), Kind::serverError, 302, std::nullopt},
        {"400 with a message", FakeRecorder::json(400, R"({"message":"bad"})"), Kind::serverError, 400, std::nullopt},
        {"409 conflict", FakeRecorder::json(409, "{}"), Kind::serverError, 409, std::nullopt},
    };
    // One client serves all cases, so a case must not leave state behind that changes the next
    // case's outcome.
    auto json = makeJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::put)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->text(), c.text);
    }
}

// The server sends only the head and then stalls, so the error has to come from the status alone:
// reading the body would hang until the test's own limit.
TEST_F(HTTPJSONClientTest, OtherStatusesFailWithoutReadingTheBody) {
    // The body never arrives: reading it would hang until the test's own limit.
    for (int status : {404, 302, 418}) {
        SCOPED_TRACE(status);
        auto reply = FakeRecorder::json(status, R"({"message":"never read"})");
        reply.declaredLength = 4096;
        reply.stallAfterBytes = headSize(reply);
        server.enqueue(reply);
        auto json = makeJson();
        // send, not fetch, so no decoding step is involved in these failures.
        auto error = errorOf(json.send(json.makeRequest(server.url("/x"), http::Method::get)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), status);
    }
}

// For any 2xx status, send hands back the response and leaves the body for the caller to read; 299
// checks the top of the range.
TEST_F(HTTPJSONClientTest, SendReturnsSuccessfulResponsesWithTheBodyUnread) {
    auto json = makeJson();
    for (int status : {200, 201, 204, 299}) {
        SCOPED_TRACE(status);
        auto reply = status == 204 ? ScriptedReply::text(204, "") : FakeRecorder::json(status, "[1,2]");
        if (status == 204) {
            // A 204 carries no body, so the reply has neither a length nor chunked framing, and
            // the client must not wait for one.
            reply.framing = ScriptedReply::Framing::none;
        }
        server.enqueue(reply);
        auto response = run(json.send(json.makeRequest(server.url("/x"), http::Method::get)));
        EXPECT_EQ(response.status(), status);
    }
}

// ---- bodies ----

TEST_F(HTTPJSONClientTest, BodySplitAnywhereDecodesLikeTheUnsplitBody) {
    const std::string body = R"({"success":"TRUE","message":"m\u00e9ssage","reason":"r","Id":"17"})";
    const OperationStatusDTO expected{true, "m\xC3\xA9ssage", "r", "17"};
    struct SplitCase {
        std::string name;
        ScriptedReply reply;
    };
    // Splits at every offset from one past the body's first byte to the end: the body is written
    // one byte per write.
    auto everyByte = FakeRecorder::json(200, body);
    for (std::size_t i = headSize(everyByte) + 1; i < everyByte.rawBytes().size(); ++i) {
        everyByte.writeSplits.push_back(i);
    }
    const std::vector<SplitCase> cases = {
        {"unsplit", FakeRecorder::json(200, body)},
        {"chunked inside a key and an escape", ScriptedReply::chunked(body, {3, 1, 9, 20, 2})},
        {"chunked one byte at a time", ScriptedReply::chunked(body, std::vector<std::size_t>(body.size(), 1))},
        {"written a byte at a time", everyByte},
    };
    auto json = makeJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        EXPECT_EQ(run(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get))), expected);
    }
}

struct DecodeFailureCase {
    std::string name;
    std::string body;
};

TEST_F(HTTPJSONClientTest, SuccessfulReplyThatDoesNotDecodeFailsWithDecodingError) {
    // Each body must fail as decodingError with a cause set: an empty or non-JSON body, truncated
    // JSON, an array instead of an object, a Boolean where success must be a string, a missing
    // key, and a 0xFF byte that is not UTF-8.
    const std::vector<DecodeFailureCase> cases = {
        {"empty body", ""},
        {"not JSON", "<html>ok</html>"},
        {"truncated JSON", R"({"success":"true")"},
        {"array instead of object", R"([{"success":"true"}])"},
        {"Boolean success", R"({"success":true})"},
        {"missing key", R"({"message":"m"})"},
        {"not UTF-8", "{\"success\":\"\xff\"}"},
    };
    auto json = makeJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(FakeRecorder::json(200, c.body));
        auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::decodingError) << error->debugDescription();
        EXPECT_TRUE(error->cause());
    }
}

TEST_F(HTTPJSONClientTest, DecoderExceptionsBecomeDecodingErrorCarryingThem) {
    server.enqueue(FakeRecorder::json(200, "[1,2,3]"));
    auto json = makeJson();
    // A caller-supplied decoder that throws must become decodingError, and the original exception
    // has to stay rethrowable with its own type.
    auto error = errorOf(json.fetch<int>(json.makeRequest(server.url("/x"), http::Method::get),
                                         [](const boost::json::value&) -> int { throw std::range_error("odd"); }));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::decodingError);
    EXPECT_THROW(std::rethrow_exception(error->cause()), std::range_error);

    server.enqueue(FakeRecorder::json(200, "[1,2,3]"));
    // Without a decoder argument, fetch decodes into the requested type; here a JSON array becomes
    // a vector of 64-bit integers.
    EXPECT_EQ(run(json.fetch<std::vector<std::int64_t>>(json.makeRequest(server.url("/x"), http::Method::get))),
              (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(HTTPJSONClientTest, ReplyAnnouncedBeyondTheBodyCapFailsBeforeReading) {
    // Only `{` is sent before the stall, so the failure has to come from the announced length, one
    // byte over maxBodyBytes, before any body is read.
    server.enqueue(stalledBody(200, "{", HTTPJSONClient::maxBodyBytes + 1));
    auto json = makeJson();
    auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::decodingError);
    try {
        std::rethrow_exception(error->cause());
    } catch (const http::HttpError& cause) {
        // The HttpError tooManyBytes is wrapped as decodingError, not reported as a network
        // failure.
        EXPECT_EQ(cause.kind(), http::HttpError::Kind::tooManyBytes);
    }
}

TEST_F(HTTPJSONClientTest, StalledBodyHitsTheReadTimeout) {
    server.enqueue(stalledBody(200, R"({"succ)", 200));
    http::ClientConfiguration configuration;
    // 200 ms read time-out, far below the 10 s default deadline, so the read time-out is what ends
    // the stalled body.
    configuration.readTimeout = std::chrono::milliseconds(200);
    auto json = makeJson(configuration);
    auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::timeout) << error->debugDescription();
}

// Sixteen bytes of a promised 300 arrive before the close: the read failure must win over the
// invalid partial JSON, with the HttpError kept as the cause.
TEST_F(HTTPJSONClientTest, ConnectionBrokenMidBodyIsANetworkErrorNotADecodingError) {
    auto reply = FakeRecorder::json(200, R"({"success":"tr)");
    reply.declaredLength = 300;
    reply.dropAfterBytes = reply.rawBytes().size();
    server.enqueue(reply);
    auto json = makeJson();
    auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::networkError) << error->debugDescription();
    EXPECT_THROW(std::rethrow_exception(error->cause()), http::HttpError);
}

TEST_F(HTTPJSONClientTest, CancellingTheCallerWhileTheBodyArrivesEndsWithNetworkError) {
    server.enqueue(stalledBody(200, R"({"success")", 500));
    auto json = makeJson();
    std::promise<std::exception_ptr> outcome;
    // The fetch runs detached, and its outcome reaches the test thread through the promise set in
    // the completion handler.
    auto task = platform::spawn(group.executor(),
                                json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)),
                                [&outcome](std::exception_ptr error) { outcome.set_value(error); });
    // Waiting until the server has seen the request means the cancel lands while the client is
    // reading the stalled body, not before connecting.
    ASSERT_TRUE(server.waitForRequests(1));
    task.cancel();
    auto future = outcome.get_future();
    // The 60 s bound keeps a task that never reacts to the cancel from hanging the test run.
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto error = future.get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const NVRError& e) {
        EXPECT_EQ(e.kind(), Kind::networkError) << e.debugDescription();
        // Cancelling the caller gives networkError marked as a cancellation, so callers can tell
        // it apart from the client's own time-outs.
        EXPECT_TRUE(HTTPJSONClient::isCancellation(e)) << e.debugDescription();
    } catch (...) {
        ADD_FAILURE() << "not an NVRError: " << nvr::debugDescribeError(error);
    }
}

// ---- transport failures ----

TEST_F(HTTPJSONClientTest, RefusedConnectionIsANetworkError) {
    // The server lives only inside this block, so its URL points at a port that no longer accepts
    // connections when the fetch runs.
    std::string url;
    {
        TestHttpServer gone;
        url = gone.url("/x");
    }
    auto json = makeJson();
    auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(url, http::Method::get)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::networkError);
}

// The HTTP client's and the JSON client's own time-outs, shortened by one factor (5 s -> 1.25 s, 10 s -> 2.5 s):
// a server that cannot be reached and one that never answers are each a time-out. Each case can be ended by more
// than one of these timers (the connect time-out or the deadline, the read time-out or the deadline), and a
// loaded machine that wakes after several have expired runs them in either order; every one of them is a
// time-out, so the order cannot change the verdict.
TEST_F(HTTPJSONClientTest, DefaultTimeOutsMakeAnUnreachableOrSilentServerATimeOut) {
    static constexpr int factor = 4;
    // Dividing chrono milliseconds by the int keeps the unit; connectTimeout and readTimeout are
    // optionals, so their defaults are dereferenced.
    auto scaled = [](std::chrono::milliseconds time) { return time / factor; };
    http::ClientConfiguration configuration;
    configuration.connectTimeout = scaled(*configuration.connectTimeout);
    // The read time-out is as long as the request's deadline: either may end the wait for the answer.
    configuration.readTimeout = scaled(*configuration.readTimeout);

    // One listener never completes the TCP handshake; the other accepts but never answers, so a
    // TLS URL to it stalls in the handshake.
    testing_support::StallingListener neverAccepting(testing_support::StallingListener::Mode::neverAccept);
    testing_support::StallingListener silent(testing_support::StallingListener::Mode::acceptAndStall);
    // Queued for the third case: the fixture's server accepts the request and never sends a head.
    server.enqueue(ScriptedReply::stallForever());
    struct Case {
        const char* name;
        std::string url;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"TCP handshake never completes", neverAccepting.url(false), Kind::timeout},
        {"TLS handshake never answered", silent.url(true), Kind::timeout},
        {"no answer to the request", server.url("/x"), Kind::timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto json = makeJson(configuration);
        // Scaling the client's own deadline as well keeps it in the same ratio to the transport
        // time-outs as with the defaults.
        json.timeout = scaled(HTTPJSONClient::defaultTimeout);
        auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(c.url, http::Method::get)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
    }
}

// A server that stops answering ends the request through the read time-out, through the request's own deadline,
// or through whichever of the two runs first when both are due at once (the loop has two threads): always a
// time-out, never a network error.
TEST_F(HTTPJSONClientTest, ASilentServerIsATimeOutWhicheverTimerEndsTheWait) {
    struct Silence {
        const char* name;
        ScriptedReply reply;
    };
    const std::vector<Silence> silences = {
        {"no response head", ScriptedReply::stallForever()},
        {"the body stops part way", stalledBody(200, R"({"succ)", 200)},
    };
    // Each entry pairs a read time-out with a deadline, so each entry decides which timer is due
    // first.
    for (const auto& t : testing_support::silentPeerTimers()) {
        for (const auto& s : silences) {
            SCOPED_TRACE(std::string(t.name) + ", " + s.name);
            // One reply is enqueued per combination, since each fetch consumes one.
            server.enqueue(s.reply);
            http::ClientConfiguration configuration;
            configuration.readTimeout = t.readTimeout;
            auto json = makeJson(configuration);
            json.timeout = t.deadline;
            auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(server.url("/x"), http::Method::get)));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::timeout) << error->debugDescription();
        }
    }
}

// A TLS layer that fails after the handshake is a certificate problem too, also in the middle of the body. (A
// close without close_notify is no failure of TLS: see the next test.)
TEST_F(HTTPJSONClientTest, TlsFailuresAfterTheHandshakeAreCertificateMismatch) {
    // The tests with TLS need generated certificates and are skipped when these cannot be made.
    if (!testing_support::TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    const auto& certs = testing_support::TestCertificates::shared();
    // 4000 bytes of padding put the forged record, 100 bytes into the body, well inside the body
    // rather than at its end.
    const std::string body = R"({"success":"true","padding":")" + std::string(4000, 'p') + R"("})";
    auto forgedHead = FakeRecorder::json(200, body);
    // Offset 0 sends the forged record before any byte of the head.
    forgedHead.forgedTlsRecordAfterBytes = 0;
    auto forgedBody = FakeRecorder::json(200, body);
    forgedBody.forgedTlsRecordAfterBytes = headSize(forgedBody) + 100;
    struct Case {
        const char* name;
        ScriptedReply reply;
    };
    const std::vector<Case> cases = {
        {"a forged record instead of the head", forgedHead},
        {"a forged record inside the body", forgedBody},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer tlsServer(certs.selfSignedIp);
        tlsServer.enqueue(c.reply);
        http::ClientConfiguration pinned;
        // The pin matches the server's own certificate, so the handshake succeeds and only the
        // forged record can cause the failure.
        pinned.tls = platform::tls::TrustPolicy::pinned(certs.selfSignedIp.der);
        auto json = makeJson(pinned, "tok");
        auto error = errorOf(json.fetch<OperationStatusDTO>(json.makeRequest(tlsServer.url("/x"), http::Method::get)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::certificateMismatch) << error->debugDescription();
    }
}

// Many servers end a TLS connection without close_notify. After a reply whose end is known, or one that only the
// close ends, that is no fault at all; inside a body still missing bytes it is a network failure: never a
// certificate warning for a certificate that is fine.
TEST_F(HTTPJSONClientTest, AServerThatClosesWithoutCloseNotifyIsNoCertificateMismatch) {
    if (!testing_support::TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    const auto& certs = testing_support::TestCertificates::shared();
    http::ClientConfiguration pinned;
    pinned.tls = platform::tls::TrustPolicy::pinned(certs.selfSignedIp.der);
    const std::string body = R"({"success":"true"})";
    // HTTP/1.0 replies written by hand, so the cases can omit Content-Length and let the close end
    // the body.
    const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n";
    const std::string length = "Content-Length: " + std::to_string(body.size()) + "\r\n";
    struct Case {
        const char* name;
        std::string reply;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {"known length", head + length + "\r\n" + body, true},
        {"until the close", head + "\r\n" + body, true},
        {"cut inside its length", head + length + "\r\n" + body.substr(0, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer writes the reply and closes the TCP connection without a TLS close_notify.
        testing_support::ReplyAndCloseServer peer(c.reply, testing_support::ReplyAndCloseServer::Close::fin,
                                                  &certs.selfSignedIp);
        auto json = makeJson(pinned, "tok");
        auto fetch = [&] {
            return json.fetch<OperationStatusDTO>(json.makeRequest(peer.url("/x"), http::Method::get));
        };
        if (c.succeeds) {
            EXPECT_TRUE(run(fetch()).success);
        } else {
            auto error = errorOf(fetch());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::networkError) << error->debugDescription();
        }
    }
}

TEST_F(HTTPJSONClientTest, PinnedCertificateDecidesBetweenSuccessAndCertificateMismatch) {
    if (!testing_support::TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    const auto& certs = testing_support::TestCertificates::shared();
    TestHttpServer tlsServer(certs.selfSignedIp);
    tlsServer.setDefaultReply(FakeRecorder::json(200, R"({"success":"true"})"));

    http::ClientConfiguration wrongPin;
    // Pins the localhost certificate while the server presents the IP one, so the handshake must
    // fail.
    wrongPin.tls = platform::tls::TrustPolicy::pinned(certs.selfSignedLocalhost.der);
    auto refused = makeJson(wrongPin, "tok");
    auto error =
        errorOf(refused.fetch<OperationStatusDTO>(refused.makeRequest(tlsServer.url("/x"), http::Method::get)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::certificateMismatch) << error->debugDescription();
    // No request reaches the server, so the certificate is checked before any request bytes are
    // sent.
    EXPECT_EQ(tlsServer.requestCount(), 0u);

    http::ClientConfiguration rightPin;
    rightPin.tls = platform::tls::TrustPolicy::pinned(certs.selfSignedIp.der);
    // Same server, correct pin: the same request now succeeds.
    auto accepted = makeJson(rightPin, "tok");
    EXPECT_TRUE(
        run(accepted.fetch<OperationStatusDTO>(accepted.makeRequest(tlsServer.url("/x"), http::Method::get))).success);
}

struct MapErrorCase {
    std::string name;
    std::exception_ptr error;
    Kind kind;
    // What the cancellation of the awaiting task becomes, as opposed to the client's own time-outs and shutdown.
    bool isCancellation = false;
};

// The expected mapping: TLS failures, including the SSL stream_truncated code, become
// certificateMismatch; connect, read and write time-outs and the request deadline become timeout;
// cancelled and operation_aborted become networkError marked as cancellation. Everything else,
// including an NVRError passed in and a null pointer, becomes networkError.
TEST(HTTPJSONClientMapErrorTest, MapsEachFailureKind) {
    using HK = http::HttpError::Kind;
    auto httpError = [](HK kind) { return std::make_exception_ptr(http::HttpError(kind, "details")); };
    const std::vector<MapErrorCase> cases = {
        {"TLS handshake failure", httpError(HK::tlsHandshakeFailed), Kind::certificateMismatch},
        {"TLS failure after the handshake", httpError(HK::tlsFailed), Kind::certificateMismatch},
        {"TLS error code", std::make_exception_ptr(boost::system::system_error(asio::ssl::error::stream_truncated)),
         Kind::certificateMismatch},
        {"connect time-out", httpError(HK::connectTimeout), Kind::timeout},
        {"read time-out", httpError(HK::readTimeout), Kind::timeout},
        {"write time-out", httpError(HK::writeTimeout), Kind::timeout},
        {"request deadline", httpError(HK::deadlineExceeded), Kind::timeout},
        {"cancelled", httpError(HK::cancelled), Kind::networkError, true},
        {"aborted", std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted)),
         Kind::networkError, true},
        {"refused", httpError(HK::connectionRefused), Kind::networkError},
        {"closed", httpError(HK::remoteClosed), Kind::networkError},
        {"shut down", httpError(HK::clientShutDown), Kind::networkError},
        {"socket error", std::make_exception_ptr(boost::system::system_error(asio::error::connection_reset)),
         Kind::networkError},
        {"an NVRError", std::make_exception_ptr(NVRError::accessDenied()), Kind::networkError},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), Kind::networkError},
        {"no error at all", nullptr, Kind::networkError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto mapped = HTTPJSONClient::mapError(c.error);
        EXPECT_EQ(mapped.kind(), c.kind);
        EXPECT_EQ(HTTPJSONClient::isCancellation(mapped), c.isCancellation);
        // The cause is compared only for networkError, where the original exception_ptr must be
        // kept as it is, null included.
        if (c.kind == Kind::networkError) {
            EXPECT_EQ(mapped.cause(), c.error);
        }
    }
}

// ---- pretty text ----

TEST_F(HTTPJSONClientTest, PrettyTextSortsKeysOverIndentedLines) {
    // Keys come out sorted at every level, with two-space indentation, " : " between key and
    // value, and "/" escaped as "\/".
    server.enqueue(FakeRecorder::json(200, R"({"b":1,"a":{"d":"x/y","c":[true,null]}})"));
    auto json = makeJson();
    EXPECT_EQ(run(json.fetchPrettyJSONText(server.url("/vtnvr/system/error"))), "{\n"
                                                                                "  \"a\" : {\n"
                                                                                "    \"c\" : [\n"
                                                                                "      true,\n"
                                                                                "      null\n"
                                                                                "    ],\n"
                                                                                "    \"d\" : \"x\\/y\"\n"
                                                                                "  },\n"
                                                                                "  \"b\" : 1\n"
                                                                                "}");
    // fetchPrettyJSONText takes a bare URL and builds a GET itself.
    EXPECT_EQ(server.requests()[0].method, "GET");
}

TEST_F(HTTPJSONClientTest, PrettyTextFallsBackToTheBodyText) {
    struct Case {
        std::string name;
        std::string body;
        std::string expected;
    };
    // A body that is not JSON comes back verbatim, but one that is not valid UTF-8 gives an empty
    // string rather than raw bytes.
    const std::vector<Case> cases = {
        {"empty body", "", ""},
        {"plain text", "disk 1: ok\ndisk 2: failing", "disk 1: ok\ndisk 2: failing"},
        {"broken JSON", R"({"a":)", R"({"a":)"},
        {"not UTF-8", "caf\xe9", ""},
    };
    auto json = makeJson();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(ScriptedReply::text(200, c.body));
        EXPECT_EQ(run(json.fetchPrettyJSONText(server.url("/x"))), c.expected);
    }
}

TEST_F(HTTPJSONClientTest, PrettyTextPassesSendErrorsOn) {
    // Queued in the order of the two calls below; both go through the same status mapping as
    // fetch.
    server.enqueue(FakeRecorder::json(500, R"({"message":"daemon busy"})"));
    server.enqueue(FakeRecorder::json(401, ""));
    auto json = makeJson();
    auto first = errorOf(json.fetchPrettyJSONText(server.url("/x")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(first->text(), "daemon busy");
    auto second = errorOf(json.fetchPrettyJSONText(server.url("/x")));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->kind(), Kind::accessDenied);
}

// ---- trace texts ----

TEST(HTTPJSONClientTraceTest, TextsNameUrlErrorAndPayload) {
    // A JsonDecodeError for a missing key serves as the sample error in both trace texts.
    auto error = std::make_exception_ptr(
        platform::JsonDecodeError(platform::JsonDecodeError::Kind::keyNotFound, "success", "String", "nothing"));
    const std::string url = "https://10.0.0.5:8443/vtnvr/cam%20eras?x=1";
    const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t> text = {'{', '}'};
    // 0xFF and 0xFE are not valid UTF-8, so the payload is printed as "unreadable" instead of raw
    // bytes.
    const std::vector<std::uint8_t> binary = {0xff, 0xfe};
    // decodeFailed texts share this prefix and differ only in the payload: nothing for an empty
    // body, the text itself for UTF-8 bytes.
    const std::string decodeHead = "JSON decode failed: " + url + " | Error: " + nvr::debugDescribeError(error);
    EXPECT_EQ(nvr::httpjson_trace::decodeFailed(url, error, empty), decodeHead + " | Payload: ");
    EXPECT_EQ(nvr::httpjson_trace::decodeFailed(url, error, text), decodeHead + " | Payload: {}");
    EXPECT_EQ(nvr::httpjson_trace::decodeFailed(url, error, binary), decodeHead + " | Payload: unreadable");

    auto readError = std::make_exception_ptr(http::HttpError(http::HttpError::Kind::remoteClosed));
    // bodyReadFailed shows only the percent-decoded path: scheme, host, port and query are
    // dropped.
    EXPECT_EQ(nvr::httpjson_trace::bodyReadFailed(url, readError),
              "HTTP body read failed: /vtnvr/cam eras | Error: " + nvr::debugDescribeError(readError));
}

} // namespace
