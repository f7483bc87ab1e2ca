#pragma once

// The JSON-over-HTTP client of one NVR or Storage Server: builds authorised requests, sends them with a fixed
// time-out, turns error statuses and transport failures into NVRError and decodes whole bodies into records.
//
//   auto request = json.makeRequest(url, platform::http::Method::get);
//   auto status = co_await json.fetch<OperationStatusDTO>(std::move(request));
//   auto cameras = co_await json.fetch<std::vector<CameraDTO>>(std::move(request), camerasFromJson);
//
// `fetch<T>(request)` decodes through platform::JsonValueReader::as<T>(), so T is any type readable there:
// the strict scalars, std::vector of readable types, and records that declare
// `T readJson(const platform::JsonValueReader&, std::type_identity<T>)` in their own namespace.
// `fetch<T>(request, decode)` takes a decoder `T decode(const boost::json::value&)` instead.
//
// The client keeps no state between requests and writes no log lines (its texts go to the trace level).
// A coroutine of this type refers to the record it was called on: keep the record alive until it ends.

#include "NvrAPI/NVRError.hpp"
#include "NvrLog/Logger.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace nvr {

// The record without fields that every DELETE request carries as its body.
struct EmptyBody {
    bool operator==(const EmptyBody&) const = default;
};
// The empty JSON object.
boost::json::value toJson(const EmptyBody&);

class HTTPJSONClient {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{std::chrono::seconds(10)};
    // A successful reply larger than this fails with decodingError instead of filling memory.
    static constexpr std::size_t maxBodyBytes = 64u * 1024 * 1024;
    // How much of an error reply is read when looking for its "message".
    static constexpr std::size_t maxErrorBodyBytes = 64u * 1024;

    // Credentials as given: a token (even an empty one) wins over user name and password in makeRequest.
    HTTPJSONClient(std::shared_ptr<platform::http::Client> httpClient, std::optional<std::string> accessToken,
                   std::optional<std::string> username, std::optional<std::string> password);

    Logger log;
    std::chrono::milliseconds timeout = defaultTimeout;
    // Shared with the owner, which also shuts it down; never null.
    std::shared_ptr<platform::http::Client> httpClient;
    std::optional<std::string> accessToken;
    std::optional<std::string> username;
    std::optional<std::string> password;

    // A request for the absolute URL text with the one "Authorization" header the credentials give: "Bearer "
    // + token when there is a token; else "Basic " + Base64(user:password) when the user name is not empty and
    // a password is present; else none.
    platform::http::Request makeRequest(std::string_view url, platform::http::Method method) const;

    // Executes the request with `timeout`. Returns 2xx responses with their body unread. 401/403 fail with
    // accessDenied, 5xx with serverError, unless the error body is a JSON object of strings with a non-empty
    // "message", which fails with operationNotAllowed(message). Any other status fails with serverError
    // without its body being read. Transport failures go through mapError.
    asio::awaitable<platform::http::Response> send(platform::http::Request request) const;

    template <class T> asio::awaitable<T> fetch(platform::http::Request request) const {
        return fetch<T>(std::move(request),
                        [](const boost::json::value& json) { return platform::JsonValueReader(json).as<T>(); });
    }

    // Sends, reads the whole body and decodes it: send's errors unchanged, a body read failure through
    // mapError, a body that does not parse or decode as decodingError carrying the decoder's error.
    template <class T, class Decode> asio::awaitable<T> fetch(platform::http::Request request, Decode decode) const {
        std::optional<T> result;
        try {
            co_await fetchDecoding(std::move(request), [&result, &decode](const boost::json::value& json) {
                result.emplace(decode(json));
            });
        } catch (...) {
            // A caller cancelled before the first await sees Asio's operation_aborted here.
            throw asNVRError(std::current_exception());
        }
        co_return std::move(*result);
    }

    // The core of fetch: `decode` is called once with the parsed body; whatever it throws becomes
    // decodingError.
    asio::awaitable<void> fetchDecoding(platform::http::Request request,
                                        std::function<void(const boost::json::value&)> decode) const;

    // GETs `url` and returns its body re-serialised with sorted keys over indented lines; a body that is not
    // a JSON object or array comes back as its text, or "" when it is not UTF-8.
    asio::awaitable<std::string> fetchPrettyJSONText(std::string url) const;

    // The NVRError for any failure of the HTTP client: a TLS failure (the handshake or any later read or write)
    // is certificateMismatch, the connect, read and write time-outs and the request's deadline are timeout,
    // anything else (cancellation and shutdown included) is networkError carrying the error.
    static NVRError mapError(std::exception_ptr error);

    // An NVRError unchanged, anything else through mapError.
    static NVRError asNVRError(std::exception_ptr error);

    // True for the networkError that the cancellation of the awaiting task becomes: it carries the HTTP client's
    // `cancelled` or Asio's operation_aborted. The client's shutdown and time-outs carry errors of their own.
    static bool isCancellation(const NVRError& error);

private:
    asio::awaitable<std::vector<std::uint8_t>> readBody(platform::http::Response& response,
                                                        const std::string& url) const;
};

// The trace texts of fetch, exposed so tests can check them.
namespace httpjson_trace {
// "HTTP body read failed: " + the URL's path + " | Error: " + the error's description.
std::string bodyReadFailed(std::string_view url, const std::exception_ptr& error);
// "JSON decode failed: " + URL + " | Error: " + description + " | Payload: " + body text or "unreadable".
std::string decodeFailed(std::string_view url, const std::exception_ptr& error, std::span<const std::uint8_t> body);
} // namespace httpjson_trace

} // namespace nvr
