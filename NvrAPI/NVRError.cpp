/*
 * Builds and describes the NVR error cases. Each factory pairs a Kind with one payload alternative
 * (nothing, a number, a text or a causing exception), and the accessors, userMessage and
 * debugDescription read that payload back. Only the factories keep the Kind and the alternative
 * matched, so userMessage's std::get calls rely on every error having come through its factory.
 * debugDescription joins caseName, payloadLabel and quoted into one line for logs.
 */
#include "NvrAPI/NVRError.hpp"

#include <utility>

namespace nvr {

namespace {

// Backslash-escapes each quote and backslash, so a"b becomes "a\"b"; other characters, control
// characters included, pass through unchanged.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

// The payload's label in the debug text; empty for the unlabelled payloads.
std::string_view payloadLabel(NVRError::Kind kind) {
    using K = NVRError::Kind;
    // Cases that fall to the default show their payload bare, as in cameraNotFound(42) or
    // invalidURL("x").
    switch (kind) {
    case K::operationNotAllowed:
        return "message";
    case K::connectionFailed:
    case K::transientFailure:
        return "reason";
    case K::networkError:
    case K::decodingError:
        return "underlying";
    case K::serverError:
        return "status";
    default:
        return {};
    }
}

} // namespace

NVRError NVRError::cameraNotFound(std::int64_t cameraId) {
    return {Kind::cameraNotFound, cameraId};
}
NVRError NVRError::invalidCameraType(std::string text) {
    return {Kind::invalidCameraType, std::move(text)};
}
NVRError NVRError::operationNotAllowed(std::string message) {
    return {Kind::operationNotAllowed, std::move(message)};
}
NVRError NVRError::databaseError(std::string text) {
    return {Kind::databaseError, std::move(text)};
}
NVRError NVRError::connectionFailed(std::string reason) {
    return {Kind::connectionFailed, std::move(reason)};
}
NVRError NVRError::networkError(std::exception_ptr underlying) {
    return {Kind::networkError, std::move(underlying)};
}
NVRError NVRError::serverError(std::int64_t status) {
    return {Kind::serverError, status};
}
NVRError NVRError::invalidURL(std::string text) {
    return {Kind::invalidURL, std::move(text)};
}
NVRError NVRError::missingRequest(std::string text) {
    return {Kind::missingRequest, std::move(text)};
}
NVRError NVRError::decodingError(std::exception_ptr underlying) {
    return {Kind::decodingError, std::move(underlying)};
}
NVRError NVRError::transientFailure(std::string reason) {
    return {Kind::transientFailure, std::move(reason)};
}
NVRError NVRError::underlying(std::exception_ptr error) {
    return {Kind::underlying, std::move(error)};
}
// The four cases without data carry std::monostate, which debugDescription prints with no
// parentheses at all.
NVRError NVRError::notConnected() {
    return {Kind::notConnected, std::monostate{}};
}
NVRError NVRError::certificateMismatch() {
    return {Kind::certificateMismatch, std::monostate{}};
}
NVRError NVRError::accessDenied() {
    return {Kind::accessDenied, std::monostate{}};
}
NVRError NVRError::timeout() {
    return {Kind::timeout, std::monostate{}};
}

// Checks the Kind and not the payload, because serverError also carries an int64: only the Kind
// tells a camera id from a status.
std::optional<std::int64_t> NVRError::cameraId() const {
    if (kind_ != Kind::cameraNotFound) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(payload_);
}

std::optional<std::int64_t> NVRError::status() const {
    if (kind_ != Kind::serverError) {
        return std::nullopt;
    }
    return std::get<std::int64_t>(payload_);
}

// Goes by the payload alone, so every case that carries a string answers here, databaseError,
// invalidURL and missingRequest included.
std::optional<std::string> NVRError::text() const {
    if (const auto* text = std::get_if<std::string>(&payload_)) {
        return *text;
    }
    return std::nullopt;
}

std::exception_ptr NVRError::cause() const {
    if (const auto* error = std::get_if<std::exception_ptr>(&payload_)) {
        return *error;
    }
    return nullptr;
}

// Text-carrying cases append their text to a fixed lead-in, and operationNotAllowed shows its
// message alone. Of the cases with a causing exception, networkError and decodingError give a
// fixed sentence, while underlying defers to describeError.
std::string NVRError::userMessage() const {
    switch (kind_) {
    case Kind::cameraNotFound:
        return "The camera no longer exists.";
    case Kind::invalidCameraType:
        return "Invalid camera type: " + std::get<std::string>(payload_);
    case Kind::operationNotAllowed:
        return std::get<std::string>(payload_);
    case Kind::databaseError:
        return "A database error occurred: " + std::get<std::string>(payload_);
    case Kind::connectionFailed:
        return "Failed to connect to the NVR: " + std::get<std::string>(payload_);
    case Kind::networkError:
        return "A network error occurred.";
    case Kind::serverError:
        return "The NVR server returned an error (" + std::to_string(std::get<std::int64_t>(payload_)) + ").";
    case Kind::invalidURL:
        return "Invalid URL: " + std::get<std::string>(payload_);
    case Kind::missingRequest:
        return "Missing URL request: " + std::get<std::string>(payload_);
    case Kind::decodingError:
        return "The NVR response could not be decoded.";
    case Kind::transientFailure:
        return "Temporary failure: " + std::get<std::string>(payload_);
    case Kind::underlying:
        return describeError(std::get<std::exception_ptr>(payload_));
    case Kind::notConnected:
        return "The NVR is not connected.";
    case Kind::certificateMismatch:
        return "The server's security certificate does not match the pinned identity. Possible "
               "Man-In-The-Middle attack or server IP change.";
    case Kind::accessDenied:
        return "Access to the NVR was denied.";
    case Kind::timeout:
        return "The request to the NVR timed out.";
    }
    // Reached only for a Kind value outside the enumerators, since every enumerator returns inside
    // the switch.
    return {};
}

// connectionFailed("refused") gives connectionFailed(reason: "refused"), serverError(503) gives
// serverError(status: 503), and timeout gives just timeout.
std::string NVRError::debugDescription() const {
    std::string out(caseName(kind_));
    if (std::holds_alternative<std::monostate>(payload_)) {
        return out;
    }
    out += '(';
    if (auto label = payloadLabel(kind_); !label.empty()) {
        out += label;
        out += ": ";
    }
    if (const auto* number = std::get_if<std::int64_t>(&payload_)) {
        out += std::to_string(*number);
    } else if (const auto* text = std::get_if<std::string>(&payload_)) {
        out += quoted(*text);
    } else {
        // After monostate, int64 and string, exception_ptr is the only alternative left, so this
        // std::get cannot miss.
        out += debugDescribeError(std::get<std::exception_ptr>(payload_));
    }
    out += ')';
    return out;
}

std::string_view NVRError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::cameraNotFound:
        return "cameraNotFound";
    case Kind::invalidCameraType:
        return "invalidCameraType";
    case Kind::operationNotAllowed:
        return "operationNotAllowed";
    case Kind::databaseError:
        return "databaseError";
    case Kind::connectionFailed:
        return "connectionFailed";
    case Kind::networkError:
        return "networkError";
    case Kind::serverError:
        return "serverError";
    case Kind::invalidURL:
        return "invalidURL";
    case Kind::missingRequest:
        return "missingRequest";
    case Kind::decodingError:
        return "decodingError";
    case Kind::transientFailure:
        return "transientFailure";
    case Kind::underlying:
        return "underlying";
    case Kind::notConnected:
        return "notConnected";
    case Kind::certificateMismatch:
        return "certificateMismatch";
    case Kind::accessDenied:
        return "accessDenied";
    case Kind::timeout:
        return "timeout";
    }
    // Fallback for a Kind value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

} // namespace nvr
