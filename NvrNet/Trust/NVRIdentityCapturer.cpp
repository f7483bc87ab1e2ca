/*
 * Reads a server's leaf certificate over one TLS connection that accepts any certificate.
 * capture() makes a fresh strand and runs captureOnStrand on it, which resolves, connects,
 * handshakes, notes the remote address, closes the socket and hashes the leaf. A watchdog timer on
 * the same strand shares the connection objects through a shared_ptr; when it fires it sets
 * timedOut, cancels the resolver and closes the socket, and a failure after that is reported as
 * timedOut. Other system errors become connectionFailed, except operation_aborted from the
 * caller's cancellation.
 */
#include "NvrNet/Trust/NVRIdentityCapturer.hpp"

#include "Platform/Async/Task.hpp"
#include "Platform/Tls/TlsClient.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include <openssl/evp.h>

#include <stdexcept>

namespace nvr {

namespace {

using tcp = asio::ip::tcp;

// Everything one capture touches, shared with the watchdog timer's handler so that a late timer
// completion never reaches a finished capture's objects.
struct CaptureConnection {
    // The context is declared, and so built, before the stream that takes it, and every I/O object
    // is bound to the capture's strand.
    explicit CaptureConnection(const asio::any_io_executor& strand)
        : context(platform::tls::makeClientContext()), stream(strand, context), resolver(strand), watchdog(strand) {}

    asio::ssl::context context;
    asio::ssl::stream<tcp::socket> stream;
    tcp::resolver resolver;
    asio::steady_timer watchdog;
    // Written only by the watchdog handler; the coroutine reads it after the resolve, after the
    // handshake and on error.
    bool timedOut = false;
};

// Resolving wants the bare address, so "[fe80::1%en0]" becomes "fe80::1%en0"; a lone "[" is left
// as it is.
std::string stripBrackets(std::string host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

// Runs on a strand of its own, which the watchdog shares, so closing the socket never races an operation.
asio::awaitable<NVRIdentityResult> captureOnStrand(std::string host, std::uint16_t port,
                                                   std::chrono::milliseconds timeout) {
    auto strand = co_await asio::this_coro::executor;
    auto connection = std::make_shared<CaptureConnection>(strand);

    // Nothing else bounds a capture: a host that never answers would hold the caller forever.
    connection->watchdog.expires_after(timeout);
    connection->watchdog.async_wait([connection](const boost::system::error_code& error) {
        // A cancelled wait completes with an error, so a capture that ended in time leaves the
        // connection untouched.
        if (error) {
            return;
        }
        connection->timedOut = true;
        connection->resolver.cancel();
        boost::system::error_code ignored;
        connection->stream.next_layer().close(ignored);
    });

    auto cancelWatchdog = [&connection] { connection->watchdog.cancel(); };
    try {
        host = stripBrackets(std::move(host));
        auto endpoints = co_await connection->resolver.async_resolve(host, std::to_string(port), asio::use_awaitable);
        // The timer can fire after the resolve has finished but before this coroutine resumes; the
        // flag catches that case.
        if (connection->timedOut) {
            throw IdentityCaptureError::timedOut();
        }
        co_await asio::async_connect(connection->stream.next_layer(), endpoints, asio::use_awaitable);

        // Reading the certificate of a server nobody trusts yet is the whole point here.
        auto report = platform::tls::prepareConnection(connection->stream.native_handle(),
                                                       platform::tls::TrustPolicy::forCapture(), host);
        co_await connection->stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
        // Cancelling comes too late if the timer has already completed, so the flag is checked
        // once more after it.
        cancelWatchdog();
        if (connection->timedOut) {
            throw IdentityCaptureError::timedOut();
        }

        NVRIdentityResult result;
        // Failing to read the peer address only leaves resolvedIP and resolvedPort empty; it does
        // not fail the capture.
        boost::system::error_code endpointError;
        auto remote = connection->stream.next_layer().remote_endpoint(endpointError);
        if (!endpointError) {
            result.resolvedIP = addressWithoutZone(remote.address().to_string());
            result.resolvedPort = remote.port();
        }
        boost::system::error_code ignored;
        // Only the certificate is wanted, so the socket is closed with no TLS shutdown exchange.
        connection->stream.next_layer().close(ignored);

        auto leaf = report->leafDer();
        if (!leaf || leaf->empty()) {
            throw IdentityCaptureError::badServerResponse();
        }
        result.certificateDer = std::move(*leaf);
        result.fingerprint = sha256Hex(result.certificateDer);
        co_return result;
    } catch (const boost::system::system_error& error) {
        cancelWatchdog();
        boost::system::error_code ignored;
        connection->stream.next_layer().close(ignored);
        if (connection->timedOut) {
            throw IdentityCaptureError::timedOut();
        }
        if (error.code() == asio::error::operation_aborted) {
            throw;
        }
        throw IdentityCaptureError::connectionFailed(error.code(), error.code().message());
    }
}

} // namespace

IdentityCaptureError IdentityCaptureError::connectionFailed(std::error_code code, std::string reason) {
    return IdentityCaptureError(Kind::connectionFailed, code, std::move(reason));
}

IdentityCaptureError IdentityCaptureError::badServerResponse() {
    return IdentityCaptureError(Kind::badServerResponse, {}, {});
}

IdentityCaptureError IdentityCaptureError::timedOut() {
    return IdentityCaptureError(Kind::timedOut, {}, {});
}

std::string IdentityCaptureError::userMessage() const {
    switch (kind_) {
    case Kind::connectionFailed:
        return "Could not connect to the server: " + reason_ + ".";
    case Kind::badServerResponse:
        return "The server did not present a certificate.";
    case Kind::timedOut:
        return "The server did not answer in time.";
    }
    return {};
}

std::string IdentityCaptureError::debugDescription() const {
    switch (kind_) {
    case Kind::connectionFailed:
        return "connectionFailed(reason: " + reason_ + ")";
    case Kind::badServerResponse:
        return "badServerResponse";
    case Kind::timedOut:
        return "timedOut";
    }
    return {};
}

// Each capture gets a strand of its own over the caller's executor, so its watchdog never shares a
// strand with another capture.
asio::awaitable<NVRIdentityResult> NVRIdentityCapturer::capture(std::string host, std::uint16_t port,
                                                                std::chrono::milliseconds timeout) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_return co_await platform::detail::awaitOn(strand, captureOnStrand(std::move(host), port, timeout));
}

// SHA-256 gives 32 bytes, each written as two digits with the high nibble first, so byte 0xA7
// becomes "a7" and the text has 64 characters.
std::string sha256Hex(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(kHex[digest[i] >> 4]);
        text.push_back(kHex[digest[i] & 0x0f]);
    }
    return text;
}

// With no "%" present, find returns npos and the whole text is kept; "fe80::1%en0" gives
// "fe80::1".
std::string addressWithoutZone(std::string_view address) {
    return std::string(address.substr(0, address.find('%')));
}

} // namespace nvr
