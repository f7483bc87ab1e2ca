/*
 * Turns each HttpError kind into its case name and a sentence for a person, and builds the
 * exception's what() text from that name and the details. The constructor, debugDescription and
 * kindName all go through textOf, so the name in what() always matches the one kindName returns.
 */
#include "Platform/Http/HttpError.hpp"

namespace platform::http {

namespace {

struct KindText {
    std::string_view name;
    std::string_view sentence;
};

KindText textOf(HttpError::Kind kind) {
    using K = HttpError::Kind;
    switch (kind) {
    case K::connectTimeout:
        return {"connectTimeout", "The connection to the server timed out."};
    case K::readTimeout:
        return {"readTimeout", "The server stopped responding."};
    case K::writeTimeout:
        return {"writeTimeout", "The request could not be sent in time."};
    case K::deadlineExceeded:
        return {"deadlineExceeded", "The request took too long."};
    case K::tlsHandshakeFailed:
        return {"tlsHandshakeFailed", "A secure connection to the server could not be established."};
    case K::tlsFailed:
        return {"tlsFailed", "The secure connection to the server failed."};
    case K::connectionRefused:
        return {"connectionRefused", "The server refused the connection."};
    case K::remoteClosed:
        return {"remoteClosed", "The server closed the connection unexpectedly."};
    case K::cancelled:
        return {"cancelled", "The request was cancelled."};
    case K::tooManyBytes:
        return {"tooManyBytes", "The server's response is too large."};
    case K::invalidURL:
        return {"invalidURL", "The address is not a valid web address."};
    case K::invalidRequest:
        return {"invalidRequest", "The request is not valid."};
    case K::clientShutDown:
        return {"clientShutDown", "The connection has been shut down."};
    case K::network:
        return {"network", "A network error occurred."};
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it is
    // reported as a network error.
    return {"network", "A network error occurred."};
}

std::string describe(HttpError::Kind kind, const std::string& details) {
    std::string text(textOf(kind).name);
    // With kind tooManyBytes and details "limit 10" the text is "tooManyBytes(limit 10)"; empty
    // details leave the bare name with no parentheses.
    if (!details.empty()) {
        text += "(" + details + ")";
    }
    return text;
}

} // namespace

HttpError::HttpError(Kind kind, std::string details)
    : std::runtime_error(describe(kind, details)), kind_(kind), details_(std::move(details)) {}

std::string HttpError::userMessage() const {
    // Leaves details_ out, so the system's error text and other specifics never reach the person.
    return std::string(textOf(kind_).sentence);
}

std::string HttpError::debugDescription() const {
    return describe(kind_, details_);
}

std::string_view HttpError::kindName(Kind kind) {
    return textOf(kind).name;
}

} // namespace platform::http
