#pragma once

#include "Platform/Async/Asio.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace nvr {

using CertificateDer = platform::tls::Der;

// The answers a challenge can get; the numbers are the ones the URL-loading world gives them.
enum class AuthChallengeDisposition : int {
    useCredential = 0,
    performDefaultHandling = 1,
    cancelAuthenticationChallenge = 2,
};

enum class AuthenticationMethod { serverTrust, httpBasic, httpDigest, clientCertificate, other };

// What a server presented during its TLS handshake: its chain, leaf first.
struct ServerTrust {
    std::vector<CertificateDer> certificateChain;
    bool operator==(const ServerTrust&) const = default;
};

struct AuthenticationChallenge {
    AuthenticationMethod method = AuthenticationMethod::serverTrust;
    std::optional<ServerTrust> serverTrust;
};

struct ChallengeAnswer {
    AuthChallengeDisposition disposition = AuthChallengeDisposition::performDefaultHandling;
    // With useCredential: the trust the credential was made from.
    std::optional<ServerTrust> credential;
    bool operator==(const ChallengeAnswer&) const = default;
};

// Trusts a server only when its leaf certificate equals the pinned DER byte for byte; with no pin every
// certificate is accepted (see trustPolicy for where that is allowed). Remembers the leaf of the most
// recent challenge, refused ones included. Create it with std::make_shared: the policies it hands out keep
// it alive for as long as a client holds them.
class CertPinningDelegate : public std::enable_shared_from_this<CertPinningDelegate> {
public:
    explicit CertPinningDelegate(std::optional<CertificateDer> pinnedCertificate);

    CertPinningDelegate(const CertPinningDelegate&) = delete;
    CertPinningDelegate& operator=(const CertPinningDelegate&) = delete;

    // Leaf DER of the last server-trust challenge with a non-empty chain; read it after the request ended.
    std::optional<CertificateDer> lastSeenCertificate() const;

    // Decides one challenge. Never throws.
    ChallengeAnswer urlSession(const AuthenticationChallenge& challenge);

    // Decides `challenge` in a task of its own on `executor` and calls `completion` exactly once with the
    // answer; returns at once.
    void didReceiveChallenge(const asio::any_io_executor& executor, AuthenticationChallenge challenge,
                             std::function<void(ChallengeAnswer)> completion);

    // The delegate as the trust rule of a TLS client (HTTP or WebSocket) connecting to `host`: each
    // handshake is one server-trust challenge. With a pin: the exact leaf match, no host name check.
    // Without one, a certificate is accepted unverified only toward a loopback host; any other host is
    // verified against the system roots with its name.
    platform::tls::TrustPolicy trustPolicy(std::string_view host);

    // As trustPolicy, but without a pin any certificate is accepted: for operations whose purpose is to
    // read an unknown server's certificate through lastSeenCertificate.
    platform::tls::TrustPolicy capturePolicy();

private:
    platform::tls::TrustPolicy attachTo(platform::tls::TrustPolicy base);
    void recordLeaf(const CertificateDer& leaf);
    bool acceptsLeaf(const CertificateDer& leaf) const;

    const std::optional<CertificateDer> pinnedCertificate_;
    mutable std::mutex mutex_;
    std::optional<CertificateDer> lastSeenCertificate_;
};

} // namespace nvr
