/*
 * Builds the five kinds of DaemonClientError and turns each into a user text and a debug text.
 * Each factory fills only the fields its kind uses, leaving status 0, text empty and cause null
 * otherwise. userMessage and debugDescription switch on the kind and read those fields.
 */
#include "NvrStorageDaemon/DaemonClientError.hpp"

#include "Platform/Http/HttpError.hpp"

namespace nvr {

namespace {

// The user text of the error that made a request fail; the HTTP client's errors have one of their own.
std::string causeText(const std::exception_ptr& cause) {
    // An HttpError cause gives its own user message. Any other cause, and a null one, fall through
    // to describeError.
    if (cause) {
        try {
            // Rethrowing is how the exception's type is tested. catch (...) takes every other
            // type, so those reach describeError instead of escaping.
            std::rethrow_exception(cause);
        } catch (const platform::http::HttpError& error) {
            return error.userMessage();
        } catch (...) {
        }
    }
    return describeError(cause);
}

} // namespace

DaemonClientError DaemonClientError::malformedURL(std::string path) {
    return DaemonClientError(Kind::malformedURL, std::move(path), 0, nullptr);
}

DaemonClientError DaemonClientError::malformedResponse(std::string text) {
    return DaemonClientError(Kind::malformedResponse, std::move(text), 0, nullptr);
}

DaemonClientError DaemonClientError::server(std::int64_t status, std::string message) {
    return DaemonClientError(Kind::server, std::move(message), status, nullptr);
}

DaemonClientError DaemonClientError::transport(std::exception_ptr cause) {
    return DaemonClientError(Kind::transport, {}, 0, std::move(cause));
}

DaemonClientError DaemonClientError::unauthorized() {
    return DaemonClientError(Kind::unauthorized, {}, 0, nullptr);
}

std::string DaemonClientError::userMessage() const {
    switch (kind_) {
    case Kind::malformedURL:
        return "Internal error: invalid path '" + text_ + "'.";
    case Kind::malformedResponse:
        return "Unexpected response format: " + text_;
    case Kind::server:
        // A server error with an empty message gets a generic text instead of an empty one.
        return text_.empty() ? "The Storage Server returned an error." : text_;
    case Kind::transport:
        return "Connection failed: " + causeText(cause_);
    case Kind::unauthorized:
        return "Storage Server rejected the request (401). Use 'Repair Storage Server' in the status section "
               "above, then try again.";
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return {};
}

std::string DaemonClientError::debugDescription() const {
    const std::string name(caseName(kind_));
    switch (kind_) {
    case Kind::malformedURL:
    case Kind::malformedResponse:
        // The text is quoted as is, without escaping; malformedURL("/a") gives malformedURL("/a").
        return name + "(\"" + text_ + "\")";
    case Kind::server:
        return name + "(status: " + std::to_string(status_) + ", message: \"" + text_ + "\")";
    case Kind::transport:
        // Unlike userMessage, this uses the cause's debug description, not its user text.
        return name + "(" + debugDescribeError(cause_) + ")";
    case Kind::unauthorized:
        return name;
    }
    return name;
}

std::string_view DaemonClientError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::malformedURL:
        return "malformedURL";
    case Kind::malformedResponse:
        return "malformedResponse";
    case Kind::server:
        return "server";
    case Kind::transport:
        return "transport";
    case Kind::unauthorized:
        return "unauthorized";
    }
    return "";
}

} // namespace nvr
