/*
 * Sends authorised JSON requests through a shared HTTP client and turns every outcome into a
 * decoded value or an NVRError. Requests from makeRequest pass through send, which applies the
 * time-out and classifies the status. readBody then collects a bounded body, and fetchDecoding or
 * fetchPrettyJSONText parses it. mapError and asNVRError are where exceptions become NVRError
 * kinds, and isCancellation picks out the ones that cancellation produces.
 */
#include "NvrNet/Transport/HTTPJSONClient.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Json/JsonMessage.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/Unicode.hpp"
#include "Platform/Text/UrlParsing.hpp"

#include <boost/asio/ssl/error.hpp>
#include <boost/json/object.hpp>
#include <boost/system/system_error.hpp>

namespace nvr {

namespace http = platform::http;

namespace {

// Views the bytes as characters without copying. The view lasts only as long as the byte buffer,
// so callers keep the vector alive while using it.
std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Errors from both the SSL library category and the TLS stream category, such as a truncated
// stream, count as TLS failures.
bool isTlsFailure(const boost::system::error_code& ec) {
    return ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category();
}

// The percent-decoded path of a URL text, "" when it does not parse.
std::string urlPath(std::string_view url) {
    // The uriReference form accepts relative references as well as absolute URLs. Only the path is
    // kept, so query text and user info stay out of the body-read trace.
    auto parsed = platform::parseUrl(url, platform::UrlForm::uriReference);
    if (!parsed) {
        return {};
    }
    return std::string(parsed->path());
}

// Rethrows only to inspect the exception's type. Anything other than an HttpError of kind
// tooManyBytes gives false.
bool isTooManyBytes(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const http::HttpError& e) {
        return e.kind() == http::HttpError::Kind::tooManyBytes;
    } catch (...) {
        return false;
    }
}

} // namespace

boost::json::value toJson(const EmptyBody&) {
    return boost::json::object();
}

namespace httpjson_trace {

std::string bodyReadFailed(std::string_view url, const std::exception_ptr& error) {
    return "HTTP body read failed: " + urlPath(url) + " | Error: " + debugDescribeError(error);
}

// Unlike bodyReadFailed, this trace keeps the whole URL text. The payload is included only when it
// is valid UTF-8, so binary bodies show as "unreadable".
std::string decodeFailed(std::string_view url, const std::exception_ptr& error, std::span<const std::uint8_t> body) {
    auto text = asText(body);
    return "JSON decode failed: " + std::string(url) + " | Error: " + debugDescribeError(error) +
           " | Payload: " + (platform::isValidUtf8(text) ? std::string(text) : std::string("unreadable"));
}

} // namespace httpjson_trace

HTTPJSONClient::HTTPJSONClient(std::shared_ptr<http::Client> httpClient, std::optional<std::string> accessToken,
                               std::optional<std::string> username, std::optional<std::string> password)
    : log(Logger::pellucam("HTTPJSONClient")), httpClient(std::move(httpClient)), accessToken(std::move(accessToken)),
      username(std::move(username)), password(std::move(password)) {}

http::Request HTTPJSONClient::makeRequest(std::string_view url, http::Method method) const {
    http::Request request;
    request.method = method;
    request.url = std::string(url);
    if (accessToken) {
        request.headers.add("Authorization", "Bearer " + *accessToken);
    } else if (username && !username->empty() && password) {
        request.headers.add("Authorization", "Basic " + platform::base64Encode(*username + ":" + *password));
    }
    return request;
}

asio::awaitable<http::Response> HTTPJSONClient::send(http::Request request) const {
    // The client's timeout replaces any time-out already set on the request.
    request.timeout = timeout;
    http::Response response;
    try {
        response = co_await httpClient->execute(std::move(request));
    } catch (...) {
        throw mapError(std::current_exception());
    }

    const int status = response.status();
    if (status >= 200 && status <= 299) {
        co_return response;
    }
    // The status error is held rather than thrown, so the error body can be read first and may
    // replace it with operationNotAllowed. Statuses outside 401, 403 and 5xx throw at once without
    // reading the body: 404 becomes serverError(404).
    std::optional<NVRError> pending;
    if (status == 401 || status == 403) {
        pending = NVRError::accessDenied();
    } else if (status >= 500 && status <= 599) {
        pending = NVRError::serverError(status);
    } else {
        throw NVRError::serverError(status);
    }

    // A broken or cancelled read leaves the status error standing.
    std::vector<std::uint8_t> body;
    try {
        // The read is capped at maxErrorBodyBytes. If the read fails, body stays empty, no message
        // is found, and the held error is thrown.
        body = co_await response.collectErrorBody(maxErrorBodyBytes);
    } catch (...) {
    }
    if (auto message = platform::messageOfStringObject(asText(body))) {
        throw NVRError::operationNotAllowed(std::move(*message));
    }
    throw *pending;
}

asio::awaitable<std::vector<std::uint8_t>> HTTPJSONClient::readBody(http::Response& response,
                                                                    const std::string& url) const {
    try {
        // The read is capped at maxBodyBytes. Going past the cap raises HttpError tooManyBytes,
        // which the handler below turns into decodingError rather than a transport error.
        co_return co_await response.collect(maxBodyBytes);
    } catch (...) {
        auto error = std::current_exception();
        log.t(httpjson_trace::bodyReadFailed(url, error));
        // An oversized reply says nothing about reachability: the server answered, we refuse to hold it.
        if (isTooManyBytes(error)) {
            throw NVRError::decodingError(error);
        }
        throw mapError(error);
    }
}

asio::awaitable<void> HTTPJSONClient::fetchDecoding(http::Request request,
                                                    std::function<void(const boost::json::value&)> decode) const {
    // The URL is copied before the request is moved into send, because both traces below need it
    // afterwards.
    std::string url = request.url;
    std::vector<std::uint8_t> body;
    try {
        // Each co_await also throws Asio's operation_aborted once the caller is cancelled.
        auto response = co_await send(std::move(request));
        body = co_await readBody(response, url);
    } catch (...) {
        // send and readBody already throw NVRError for their own failures, and asNVRError passes
        // those through. Anything else, such as Asio's operation_aborted from a cancelled await,
        // goes through mapError.
        throw asNVRError(std::current_exception());
    }
    try {
        // Parsing and decoding share one try block, so a syntax error and a decoder's own
        // exception both become decodingError, with the body traced.
        decode(platform::parseJson(asText(body)));
    } catch (...) {
        auto error = std::current_exception();
        log.t(httpjson_trace::decodeFailed(url, error, body));
        throw NVRError::decodingError(error);
    }
}

asio::awaitable<std::string> HTTPJSONClient::fetchPrettyJSONText(std::string url) const {
    std::vector<std::uint8_t> body;
    try {
        auto response = co_await send(makeRequest(url, http::Method::get));
        body = co_await readBody(response, url);
    } catch (...) {
        throw asNVRError(std::current_exception());
    }
    auto text = asText(body);
    try {
        auto json = platform::parseJson(text);
        // Only objects and arrays are re-serialised. A scalar such as 42, or text that fails to
        // parse, falls through to the raw-text return.
        if (json.is_object() || json.is_array()) {
            platform::JsonWriteOptions options;
            options.prettyPrinted = true;
            options.sortedKeys = true;
            // "/" is escaped, the form the other clients of this API produce for the same diagnostics.
            options.escapeSlash = true;
            co_return platform::serializeJson(json, options);
        }
    } catch (const std::exception&) {
    }
    // Non-UTF-8 bytes come back as an empty string rather than as invalid text.
    co_return platform::isValidUtf8(text) ? std::string(text) : std::string();
}

NVRError HTTPJSONClient::asNVRError(std::exception_ptr error) {
    // A null pointer cannot be rethrown, so it goes straight to mapError, which wraps it in a
    // networkError.
    if (!error) {
        return mapError(error);
    }
    try {
        std::rethrow_exception(error);
    } catch (const NVRError& e) {
        return e;
    } catch (...) {
        return mapError(error);
    }
}

bool HTTPJSONClient::isCancellation(const NVRError& error) {
    // Only a networkError with a stored cause can qualify. The cause is rethrown to test for the
    // HTTP client's cancelled kind or Asio's operation_aborted, so a shutdown or time-out carried
    // in a networkError gives false.
    if (error.kind() != NVRError::Kind::networkError || !error.cause()) {
        return false;
    }
    try {
        std::rethrow_exception(error.cause());
    } catch (const http::HttpError& e) {
        return e.kind() == http::HttpError::Kind::cancelled;
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

NVRError HTTPJSONClient::mapError(std::exception_ptr error) {
    if (!error) {
        // A null pointer yields a networkError that carries no exception, and isCancellation
        // returns false for it.
        return NVRError::networkError(error);
    }
    try {
        std::rethrow_exception(error);
    } catch (const http::HttpError& e) {
        // TLS is checked before time-outs, so an HttpError that reports both TLS and a time-out
        // becomes certificateMismatch.
        if (e.isTls()) {
            return NVRError::certificateMismatch();
        }
        // The request's own deadline and the read time-out end the wait for a silent server together, in
        // whichever order their timers run: both are a server that did not answer in time.
        if (e.isTimeout() || e.kind() == http::HttpError::Kind::deadlineExceeded) {
            return NVRError::timeout();
        }
        return NVRError::networkError(error);
    } catch (const boost::system::system_error& e) {
        // Raw Asio errors that the HTTP client did not wrap are classed by their category alone.
        // Any other system error, operation_aborted included, becomes networkError, which
        // isCancellation can recognise later.
        if (isTlsFailure(e.code())) {
            return NVRError::certificateMismatch();
        }
        return NVRError::networkError(error);
    } catch (...) {
        return NVRError::networkError(error);
    }
}

} // namespace nvr
