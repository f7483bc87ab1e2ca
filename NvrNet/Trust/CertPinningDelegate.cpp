#include "NvrNet/Trust/CertPinningDelegate.hpp"

#include <boost/asio/post.hpp>

namespace nvr {

CertPinningDelegate::CertPinningDelegate(std::optional<CertificateDer> pinnedCertificate)
    : pinnedCertificate_(std::move(pinnedCertificate)) {}

std::optional<CertificateDer> CertPinningDelegate::lastSeenCertificate() const {
    std::lock_guard lock(mutex_);
    return lastSeenCertificate_;
}

void CertPinningDelegate::recordLeaf(const CertificateDer& leaf) {
    std::lock_guard lock(mutex_);
    lastSeenCertificate_ = leaf;
}

bool CertPinningDelegate::acceptsLeaf(const CertificateDer& leaf) const {
    return !pinnedCertificate_ || *pinnedCertificate_ == leaf;
}

ChallengeAnswer CertPinningDelegate::urlSession(const AuthenticationChallenge& challenge) {
    if (challenge.method != AuthenticationMethod::serverTrust) {
        return {AuthChallengeDisposition::performDefaultHandling, std::nullopt};
    }
    if (!challenge.serverTrust) {
        return {AuthChallengeDisposition::performDefaultHandling, std::nullopt};
    }
    const auto& chain = challenge.serverTrust->certificateChain;
    if (chain.empty()) {
        return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
    }
    const CertificateDer& leaf = chain.front();
    // Recorded before the pin is consulted, so a refused server can still be shown to the user.
    recordLeaf(leaf);
    if (acceptsLeaf(leaf)) {
        return {AuthChallengeDisposition::useCredential, challenge.serverTrust};
    }
    return {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
}

void CertPinningDelegate::didReceiveChallenge(const asio::any_io_executor& executor, AuthenticationChallenge challenge,
                                              std::function<void(ChallengeAnswer)> completion) {
    asio::post(executor, [self = shared_from_this(), challenge = std::move(challenge),
                          completion = std::move(completion)]() mutable {
        ChallengeAnswer answer;
        try {
            answer = self->urlSession(challenge);
        } catch (...) {
            // Only allocation can fail here; a refusal still answers the challenge.
            answer = {AuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt};
        }
        completion(std::move(answer));
    });
}

platform::tls::TrustPolicy CertPinningDelegate::attachTo(platform::tls::TrustPolicy base) {
    std::shared_ptr<CertPinningDelegate> self = shared_from_this();
    // Each handshake is one server-trust challenge whose chain the policy sees as its leaf. The observer
    // runs for every handshake, also when the base check refuses it before the decision is asked.
    return base.observing([self](const CertificateDer& leaf) { self->recordLeaf(leaf); })
        .decidedBy([self](const CertificateDer& leaf) { return self->acceptsLeaf(leaf); });
}

platform::tls::TrustPolicy CertPinningDelegate::trustPolicy(std::string_view host) {
    if (pinnedCertificate_) {
        return attachTo(platform::tls::TrustPolicy::pinned(*pinnedCertificate_));
    }
    return attachTo(platform::tls::TrustPolicy::forUnpinnedHost(host));
}

platform::tls::TrustPolicy CertPinningDelegate::capturePolicy() {
    if (pinnedCertificate_) {
        return attachTo(platform::tls::TrustPolicy::pinned(*pinnedCertificate_));
    }
    return attachTo(platform::tls::TrustPolicy::forCapture());
}

} // namespace nvr
