#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::http {

// The one error type of the HTTP client. `kind` says what went wrong; `details` carries the specifics
// (the verification text of a refused certificate, the byte limit that was passed, the system's error text).
class HttpError : public std::runtime_error {
public:
    enum class Kind {
        connectTimeout,     // the TCP connection (and TLS handshake) did not complete within the connect time-out
        readTimeout,        // no byte arrived within the read time-out
        writeTimeout,       // the request could not be written within the write time-out
        deadlineExceeded,   // the request's own deadline passed (head and body included)
        tlsHandshakeFailed, // the server was refused or the TLS handshake broke down
        tlsFailed,          // the TLS layer failed after the handshake (a damaged record, an alert, a cut stream)
        connectionRefused,  // nobody listens on the port
        remoteClosed,       // the server closed the connection before the response was complete
        cancelled,          // the awaiting task was cancelled
        tooManyBytes,       // the body (or the response head) is larger than the caller's limit
        invalidURL,         // the URL is not an absolute http or https URL with a host
        invalidRequest,     // a method, header name or header value that cannot be sent as given
        clientShutDown,     // the client was shut down before or during the request
        network,            // any other transport or protocol failure
    };

    HttpError(Kind kind, std::string details = {});

    Kind kind() const { return kind_; }
    const std::string& details() const { return details_; }

    // One sentence for a person.
    std::string userMessage() const;
    // The case name with the details, e.g. `tlsHandshakeFailed(self-signed certificate)`.
    std::string debugDescription() const;

    static std::string_view kindName(Kind kind);

    // A failure of the TLS layer, during the handshake or after it.
    bool isTls() const { return kind_ == Kind::tlsHandshakeFailed || kind_ == Kind::tlsFailed; }

    bool isTimeout() const {
        return kind_ == Kind::connectTimeout || kind_ == Kind::readTimeout || kind_ == Kind::writeTimeout;
    }

private:
    Kind kind_;
    std::string details_;
};

} // namespace platform::http
