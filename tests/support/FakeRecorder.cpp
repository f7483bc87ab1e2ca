/*
 * Records and answers the requests a TestHttpServer receives, for tests that script an NVR or
 * Storage Server. The server's thread calls answer(), which parses the raw request, appends it to
 * the log under mutex_, wakes waitForRequests(), and picks a reply from the route keyed by method
 * and decoded path. Test threads read the log through copies taken under the same mutex. The
 * static helpers build JSON replies and decode percent escapes.
 */
#include "support/FakeRecorder.hpp"

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <cctype>

namespace testing_support {

namespace {

bool namesEqual(std::string_view a, std::string_view b) {
    // Compares ASCII letters case-insensitively; the cast to unsigned char keeps tolower defined
    // for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

std::optional<std::string> RecorderRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        // The first matching header wins; later values of a repeated header are reached only
        // through headers.
        if (namesEqual(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<std::string> RecorderRequest::queryValue(std::string_view name) const {
    for (const auto& [key, value] : query) {
        // Unlike header(), a query name must match exactly, case included.
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

std::vector<std::string> RecorderRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(header.first);
    }
    return names;
}

FakeRecorder::FakeRecorder() {
    server_.setHandler([this](const RecordedRequest& request) { return answer(request); });
}

FakeRecorder::FakeRecorder(const TestCertificate& certificate) : server_(certificate) {
    server_.setHandler([this](const RecordedRequest& request) { return answer(request); });
}

FakeRecorder::~FakeRecorder() {
    // The handler refers to this object: no request may reach it once the members start going away.
    server_.stop();
}

void FakeRecorder::on(std::string method, std::string path, std::vector<ScriptedReply> replies) {
    std::lock_guard lock(mutex_);
    // Replacing a route restarts its script at the first reply.
    routes_[{std::move(method), std::move(path)}] = Route{std::move(replies), 0, {}};
}

void FakeRecorder::on(std::string method, std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{std::move(method), std::move(path)}] = Route{{}, 0, std::move(handler)};
}

std::vector<RecorderRequest> FakeRecorder::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecorderRequest> FakeRecorder::requests(std::string_view method, std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<RecorderRequest> matching;
    for (const auto& request : requests_) {
        if (request.method == method && request.path == path) {
            matching.push_back(request);
        }
    }
    return matching;
}

std::size_t FakeRecorder::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::vector<RecorderRequest> FakeRecorder::unrouted() const {
    std::lock_guard lock(mutex_);
    return unrouted_;
}

bool FakeRecorder::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts every request, unrouted ones included; returns true at once when the count is already
    // reached and false when the timeout passes first.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

ScriptedReply FakeRecorder::answer(const RecordedRequest& raw) {
    auto request = parse(raw);
    Handler handler;
    std::optional<ScriptedReply> reply;
    {
        std::lock_guard lock(mutex_);
        // Recorded before routing, so waiters also count requests answered 404.
        requests_.push_back(request);
        changed_.notify_all();
        auto route = routes_.find({request.method, request.path});
        if (route == routes_.end()) {
            unrouted_.push_back(request);
            return ScriptedReply::text(404, "");
        }
        if (route->second.handler) {
            // The handler is copied and called only after the lock is released, so it may call
            // requests() or on() without deadlocking on the non-recursive mutex_.
            handler = route->second.handler;
        } else if (route->second.replies.empty()) {
            // A route scripted with an empty list answers 404 but is not listed among the unrouted
            // requests.
            return ScriptedReply::text(404, "");
        } else {
            auto& replies = route->second.replies;
            // After the last reply the script repeats it: with two replies, requests 1, 2, 3 and 4
            // get replies 0, 1, 1 and 1.
            reply = replies[std::min(route->second.next, replies.size() - 1)];
            ++route->second.next;
        }
    }
    return reply ? std::move(*reply) : handler(request);
}

RecorderRequest FakeRecorder::parse(const RecordedRequest& raw) {
    RecorderRequest request;
    request.method = raw.method;
    request.rawTarget = raw.target;
    request.headers = raw.headers;
    request.body = raw.body;
    const auto mark = raw.target.find('?');
    request.path = percentDecoded(std::string_view(raw.target).substr(0, mark));
    if (mark != std::string::npos) {
        // Items are split on the raw & and = before decoding, so %26 and %3D stay inside a name or
        // value.
        std::string_view query = std::string_view(raw.target).substr(mark + 1);
        while (!query.empty()) {
            const auto end = query.find('&');
            const auto item = query.substr(0, end);
            const auto equals = item.find('=');
            // An item with no = gets an empty value and an empty item (a=1&&b) adds an empty name;
            // a trailing & adds nothing, since the loop ends on the empty rest.
            request.query.emplace_back(percentDecoded(item.substr(0, equals)),
                                       equals == std::string_view::npos ? std::string()
                                                                        : percentDecoded(item.substr(equals + 1)));
            query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        }
    }
    if (!raw.body.empty()) {
        boost::system::error_code ec;
        auto json = boost::json::parse(raw.body, ec);
        // A body that is not valid JSON leaves json empty instead of failing the request.
        if (!ec) {
            request.json = std::move(json);
        }
    }
    return request;
}

std::string FakeRecorder::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after %: %2Fa gives /a, while %zz and a trailing %4 are copied
        // unchanged.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

ScriptedReply FakeRecorder::json(int status, std::string jsonText,
                                 std::vector<std::pair<std::string, std::string>> headers) {
    auto reply = ScriptedReply::text(status, std::move(jsonText), "application/json");
    // The extra headers go after any the reply already has.
    reply.headers.insert(reply.headers.end(), headers.begin(), headers.end());
    return reply;
}

ScriptedReply FakeRecorder::jsonValue(int status, const boost::json::value& value) {
    return json(status, boost::json::serialize(value));
}

ScriptedReply FakeRecorder::operationStatus(std::string success, std::optional<std::string> message,
                                            std::optional<std::string> id, std::string idKey) {
    boost::json::object object;
    object["success"] = success;
    // An empty message is still written; only an absent one leaves the key out.
    if (message) {
        object["message"] = *message;
    }
    if (id) {
        object[idKey] = *id;
    }
    // Always answers 200; the outcome is carried only by the success field.
    return jsonValue(200, boost::json::value(std::move(object)));
}

} // namespace testing_support
