#pragma once

#include "Platform/Tls/TrustPolicy.hpp"

#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::tls {

// What one handshake's certificate check saw and decided. Read it after a failed handshake to tell the
// user why the server was refused.
class VerifyReport {
public:
    // Leaf DER presented by the server, when the handshake got that far.
    std::optional<Der> leafDer() const;
    // Empty when the server was accepted (or never judged); else e.g. "certificate does not match the
    // pinned certificate" or OpenSSL's text for the chain error ("self-signed certificate", ...).
    std::string failure() const;

    void record(Der leaf, std::string failure);

private:
    mutable std::mutex mutex_;
    std::optional<Der> leaf_;
    std::string failure_;
};

// A client TLS context with the system's default roots (SSL_CERT_FILE / SSL_CERT_DIR are honoured at the
// time of the call), TLS 1.2 or later, and the verify hook that applies each connection's TrustPolicy.
// Make one per client and share it among that client's connections.
boost::asio::ssl::context makeClientContext();

// Prepares one connection's SSL object (e.g. `stream.native_handle()`) before its handshake: SNI when
// `host` is a DNS name (never for an address literal), host-name check for systemRoots, and the policy
// for the verify hook. `ssl` must come from a context made by makeClientContext(). The returned report
// is filled during the handshake; the SSL object keeps its own reference for as long as it lives.
std::shared_ptr<VerifyReport> prepareConnection(SSL* ssl, const TrustPolicy& policy, std::string_view host);

} // namespace platform::tls
