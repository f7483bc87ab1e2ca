/*
 * Puts a certificate check on a TLS client context and lets each connection's own trust policy
 * decide. makeClientContext builds the context and installs verifyHook. prepareConnection then
 * gives one SSL object its SNI name, the host or IP to match, and a ConnectionTrust in an ex-data
 * slot. During the handshake verifyHook finds that state, runs OpenSSL's chain check only in
 * systemRoots mode, and lets the policy decide. It records the leaf certificate and any failure
 * reason in the VerifyReport that prepareConnection returned. An SSL object without that state
 * gets OpenSSL's own chain check.
 */
#include "Platform/Tls/TlsClient.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <stdexcept>

namespace platform::tls {

namespace {

// Per-connection state hung on the SSL object, freed with it.
struct ConnectionTrust {
    TrustPolicy policy;
    // Shared with the caller of prepareConnection, so the report stays readable after the SSL
    // object and this struct are freed.
    std::shared_ptr<VerifyReport> report;
};

// OpenSSL calls this when the SSL object is freed, which ties the ConnectionTrust's lifetime to
// the connection.
void freeConnectionTrust(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
    delete static_cast<ConnectionTrust*>(ptr);
}

int connectionIndex() {
    // Allocated once per process through the function-local static, so every SSL object uses the
    // same slot.
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, freeConnectionTrust);
    return index;
}

// Uses two passes: i2d_X509 with a null output gives the length, and the second call writes into
// der. Any encoding failure yields an empty Der.
Der derOf(X509* cert) {
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) {
        return {};
    }
    Der der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    i2d_X509(cert, &out);
    return der;
}

// Replaces OpenSSL's chain verification for every connection of the context: the connection's policy
// decides, running the full chain check only where the policy needs it.
int verifyHook(X509_STORE_CTX* store, void*) {
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* trust = ssl ? static_cast<ConnectionTrust*>(SSL_get_ex_data(ssl, connectionIndex())) : nullptr;
    if (!trust) {
        // A connection nobody prepared gets the strictest treatment.
        return X509_verify_cert(store);
    }
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (!leaf) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
        trust->report->record({}, "the server presented no certificate");
        return 0;
    }
    Der leafDer = derOf(leaf);
    bool chainVerified = false;
    std::string chainError;
    // Other modes skip the chain and pass chainVerified as false to evaluate.
    if (trust->policy.mode() == TrustPolicy::Mode::systemRoots) {
        chainVerified = X509_verify_cert(store) == 1;
        if (!chainVerified) {
            chainError = X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
        }
    }
    std::string reason;
    bool accepted = trust->policy.evaluate(leafDer, chainVerified, &reason);
    if (accepted) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
    } else {
        // On rejection, OpenSSL's chain error text, when there is one, replaces the policy's
        // reason.
        if (!chainError.empty()) {
            reason = chainError;
        }
        // Makes the handshake fail with a non-OK code even when the chain passed or was never
        // checked and the policy alone refused.
        if (X509_STORE_CTX_get_error(store) == X509_V_OK) {
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        }
    }
    // The leaf is recorded either way, and the failure is empty on acceptance. Each record
    // replaces the previous one.
    trust->report->record(std::move(leafDer), accepted ? std::string() : reason);
    return accepted ? 1 : 0;
}

} // namespace

std::optional<Der> VerifyReport::leafDer() const {
    // The mutex lets another thread read the report while the handshake's thread records into it.
    std::lock_guard lock(mutex_);
    return leaf_;
}

std::string VerifyReport::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void VerifyReport::record(Der leaf, std::string failure) {
    std::lock_guard lock(mutex_);
    leaf_ = std::move(leaf);
    failure_ = std::move(failure);
}

boost::asio::ssl::context makeClientContext() {
    boost::asio::ssl::context context(boost::asio::ssl::context::tls_client);
    SSL_CTX* ctx = context.native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // Missing system roots only matter to systemRoots connections, which then fail their check.
    if (SSL_CTX_set_default_verify_paths(ctx) != 1) {
        ERR_clear_error();
    }
    // With no verify callback, verifyHook's return value alone decides the peer check.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, verifyHook, nullptr);
    return context;
}

std::shared_ptr<VerifyReport> prepareConnection(SSL* ssl, const TrustPolicy& policy, std::string_view host) {
    if (!ssl) {
        throw std::invalid_argument("prepareConnection: no SSL object");
    }
    std::string name(host);
    // An IPv6 literal such as "[::1]" becomes "::1" so that isIpLiteral and the IP match see the
    // bare address.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
        name = name.substr(1, name.size() - 2);
    }
    bool literal = isIpLiteral(name);
    if (!literal && !name.empty()) {
        SSL_set_tlsext_host_name(ssl, name.c_str());
    }
    if (policy.checksHostName()) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        // Literals are matched against the certificate's IP address entries and names against its
        // DNS names. A value OpenSSL refuses throws instead of leaving the connection unchecked.
        int ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                         : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
        if (ok != 1) {
            ERR_clear_error();
            throw std::invalid_argument("prepareConnection: the host name cannot be checked: " + name);
        }
    }
    auto report = std::make_shared<VerifyReport>();
    auto* previous = static_cast<ConnectionTrust*>(SSL_get_ex_data(ssl, connectionIndex()));
    // Deleting earlier state first lets prepareConnection run twice without leaking; the earlier
    // report then gets no further records.
    delete previous;
    SSL_set_ex_data(ssl, connectionIndex(), new ConnectionTrust{policy, report});
    return report;
}

} // namespace platform::tls
