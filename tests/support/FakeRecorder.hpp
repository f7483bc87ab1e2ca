#pragma once

// A scripted NVR or Storage Server on TestHttpServer, for the tests of the NVR service's operations. Requests
// are routed by method and percent-decoded path ("/vtnvr/users/7", "/v1/status", "/upload/log"); each route
// answers with its scripted replies in order and then keeps repeating the last one, or calls a handler.
// Requests to no route get 404 and are listed apart. Every request is recorded with its decoded path, its query
// items in the order received, the raw target, the headers and the body (raw, and as JSON when it is JSON).
//
//   testing_support::FakeRecorder recorder;                              // plain HTTP (or pass a certificate)
//   recorder.on("GET", "/vtnvr/users", FakeRecorder::json(200, R"([{"Id":"1","Name":"ann"}])"));
//   recorder.on("POST", "/vtnvr/users", {FakeRecorder::operationStatus("true", "", "7")});
//   ... run the service against recorder.port() ...
//   recorder.requests("POST", "/vtnvr/users")[0].json
//
// Scripting drops: the HTTP client sends a request again, once, on a new connection when a kept-alive one is
// closed without an answer, so such a request uses two scripted replies.
//
// The fake parses what it receives with code of its own (percent-decoding, query splitting) and Boost.JSON's
// parser, never with the encoders of the code under test.

#include "support/TestHttpServer.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct RecorderRequest {
    std::string method;
    std::string path;                                       // percent-decoded
    std::string rawTarget;                                  // as received, query included
    std::vector<std::pair<std::string, std::string>> query; // decoded, in the order received
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<boost::json::value> json; // the body parsed, when it is JSON

    std::optional<std::string> header(std::string_view name) const;
    std::optional<std::string> queryValue(std::string_view name) const;
    // The header names in the order received ("Host", "Authorization", ...).
    std::vector<std::string> headerNames() const;
};

class FakeRecorder {
public:
    using Handler = std::function<ScriptedReply(const RecorderRequest&)>;

    FakeRecorder();                                            // plain HTTP
    explicit FakeRecorder(const TestCertificate& certificate); // HTTPS
    ~FakeRecorder();

    FakeRecorder(const FakeRecorder&) = delete;
    FakeRecorder& operator=(const FakeRecorder&) = delete;

    std::uint16_t port() const { return server_.port(); }
    bool isTls() const { return server_.isTls(); }
    TestHttpServer& server() { return server_; }

    // Replaces the route's script. The replies are used in order; the last one answers every later request.
    void on(std::string method, std::string path, std::vector<ScriptedReply> replies);
    void on(std::string method, std::string path, ScriptedReply reply) {
        on(std::move(method), std::move(path), std::vector<ScriptedReply>{std::move(reply)});
    }
    // Computed per request, on the server's thread.
    void on(std::string method, std::string path, Handler handler);

    std::vector<RecorderRequest> requests() const;
    std::vector<RecorderRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t requestCount() const;
    // Requests that matched no route (answered 404).
    std::vector<RecorderRequest> unrouted() const;
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // A reply with a JSON body (the text as given), "Content-Type: application/json" and any further headers.
    static ScriptedReply json(int status, std::string jsonText,
                              std::vector<std::pair<std::string, std::string>> headers = {});
    static ScriptedReply jsonValue(int status, const boost::json::value& value);
    // The recorder's answer to a write: {"success": success, "message": message, idKey: id}, keys left out when
    // absent. `success` is a text on the wire ("true", "false", "TRUE"...).
    static ScriptedReply operationStatus(std::string success, std::optional<std::string> message = std::nullopt,
                                         std::optional<std::string> id = std::nullopt, std::string idKey = "id");

    // Percent-decodes a path or query component; "+" stays "+". Malformed escapes are kept as they are.
    static std::string percentDecoded(std::string_view text);

private:
    struct Route {
        std::vector<ScriptedReply> replies;
        std::size_t next = 0;
        Handler handler;
    };

    ScriptedReply answer(const RecordedRequest& raw);
    static RecorderRequest parse(const RecordedRequest& raw);

    TestHttpServer server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::pair<std::string, std::string>, Route> routes_;
    std::vector<RecorderRequest> requests_;
    std::vector<RecorderRequest> unrouted_;
};

} // namespace testing_support
