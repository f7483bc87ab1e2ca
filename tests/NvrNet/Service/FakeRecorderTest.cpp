/*
 * Tests the FakeRecorder test double by sending real HTTP requests to it through a platform HTTP
 * client on a one-thread event loop group. send runs the exchange coroutine to completion on that
 * group with runOn and returns the status and the whole collected body. Routes are registered with
 * recorder.on by method and decoded path. The recorder replays scripted replies or calls a
 * handler, and records each request with its raw target, decoded query, headers in sent order,
 * body and parsed JSON. Requests that match no route are kept apart as unrouted.
 */
#include "support/FakeRecorder.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/Client.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using testing_support::FakeRecorder;
using testing_support::ScriptedReply;

class FakeRecorderTest : public ::testing::Test {
protected:
    // Declared before client, which is built from group; members initialize in declaration order.
    platform::EventLoopGroup group{1};
    platform::http::Client client{{}, group};
    FakeRecorder recorder;

    // Status and body of one request.
    std::pair<int, std::string> send(std::string method, std::string target, std::string body = {}) {
        return testing_support::runOn(group, exchange(method, target, body));
    }
    asio::awaitable<std::pair<int, std::string>> exchange(std::string method, std::string target, std::string body) {
        platform::http::Request request;
        // Any method other than "POST" is sent as GET.
        request.method = method == "POST" ? platform::http::Method::post : platform::http::Method::get;
        request.url = "http://127.0.0.1:" + std::to_string(recorder.port()) + target;
        // Added in non-alphabetical order so the recorder's header order can be told apart from a
        // sorted one.
        request.headers.add("X-B", "2");
        request.headers.add("X-A", "1");
        // An empty body leaves request.body unset, so the GETs carry none.
        if (!body.empty()) {
            request.body.emplace(body.begin(), body.end());
        }
        auto response = co_await client.execute(std::move(request));
        auto bytes = co_await response.collect();
        co_return std::pair<int, std::string>{response.status(), std::string(bytes.begin(), bytes.end())};
    }
};

TEST_F(FakeRecorderTest, AnswersARouteWithItsRepliesInOrderAndThenKeepsTheLast) {
    // The route is registered by its decoded path, while the requests send "%20", so matching is
    // done after decoding.
    recorder.on("GET", "/vtnvr/a b/c",
                std::vector<ScriptedReply>{FakeRecorder::json(200, "1"), FakeRecorder::json(201, "2")});
    EXPECT_EQ(send("GET", "/vtnvr/a%20b/c"), (std::pair<int, std::string>{200, "1"}));
    EXPECT_EQ(send("GET", "/vtnvr/a%20b/c"), (std::pair<int, std::string>{201, "2"}));
    EXPECT_EQ(send("GET", "/vtnvr/a%20b/c"), (std::pair<int, std::string>{201, "2"}));
    // The unmatched POST is answered 404 and is the single entry in unrouted.
    EXPECT_EQ(send("POST", "/vtnvr/a%20b/c").first, 404); // another method is another route
    EXPECT_EQ(recorder.unrouted().size(), 1u);
}

TEST_F(FakeRecorderTest, RecordsTheDecodedPathTheQueryInOrderTheHeadersAndTheBody) {
    recorder.on("POST", "/upload/x/y", [](const testing_support::RecorderRequest& request) {
        // The handler builds its reply from the recorded request; "none" is returned when q is
        // absent.
        return FakeRecorder::json(200, request.queryValue("q").value_or("none"));
    });
    // "%2F" decodes to "/" so the route matches, "%26" becomes "&" while "+" stays literal, and
    // "flag" with no "=" is recorded with an empty value.
    EXPECT_EQ(send("POST", "/upload/x%2Fy?z=1&q=a%26b+c&flag", R"({"k":[1,2]})").second, "a&b+c");
    auto request = recorder.requests("POST", "/upload/x/y").at(0);
    EXPECT_EQ(request.rawTarget, "/upload/x%2Fy?z=1&q=a%26b+c&flag");
    EXPECT_EQ(request.query,
              (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"q", "a&b+c"}, {"flag", ""}}));
    // Header lookup ignores letter case.
    EXPECT_EQ(request.header("x-a"), "1");
    auto names = request.headerNames();
    EXPECT_LT(std::find(names.begin(), names.end(), "X-B"), std::find(names.begin(), names.end(), "X-A"));
    ASSERT_TRUE(request.json);
    EXPECT_EQ(request.json->at("k").as_array().size(), 2u);
    // Malformed escapes, such as "%zz" or a "%" with one digit, pass through unchanged.
    EXPECT_EQ(FakeRecorder::percentDecoded("%zz%4"), "%zz%4");
}

TEST_F(FakeRecorderTest, BuildsOperationStatusReplies) {
    // Registering the same route again replaces its replies; the fourth argument names the key
    // that carries the third.
    recorder.on("GET", "/s", FakeRecorder::operationStatus("TRUE", "ok", "7", "Id"));
    EXPECT_EQ(send("GET", "/s").second, R"({"success":"TRUE","message":"ok","Id":"7"})");
    recorder.on("GET", "/s", FakeRecorder::operationStatus("false"));
    // With only the success value given, the message and id fields are left out.
    EXPECT_EQ(send("GET", "/s").second, R"({"success":"false"})");
}

} // namespace
