#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::tls {

// DER encoding of one X.509 certificate.
using Der = std::vector<std::uint8_t>;

// How a TLS client decides whether to trust the server it connected to. Every TLS client of the system
// (HTTP, WebSocket, video sessions, camera inputs) takes one of these, so the rules live in one place:
//
//   pinned(der)            the server's leaf certificate must equal `der` byte for byte; the host name is
//                          not checked and the chain is not evaluated (a self-signed pin is fine). An
//                          empty pin never matches.
//   systemRoots()          the chain must verify against the system's roots (SSL_CERT_FILE / SSL_CERT_DIR
//                          are honoured) and the leaf must name the host.
//   forUnpinnedHost(host)  the rule for a client that has no pin: systemRoots, except toward a loopback
//                          host (127.0.0.0/8, ::1, "localhost"), where any certificate is accepted (the
//                          local daemon's self-signed one).
//   forCapture()           accepts any certificate; only for operations whose purpose is to read an
//                          unknown server's certificate (pair it with an observer).
//
// An observer, when set, receives the leaf DER of every handshake before the decision is made, so a
// refused certificate is still seen. A decision hook, when set, is asked after the mode's own check has
// passed and can only narrow it: returning false refuses the server.
class TrustPolicy {
public:
    enum class Mode { pinned, systemRoots, acceptAny };
    using Observer = std::function<void(const Der& leafDer)>;
    using Decision = std::function<bool(const Der& leafDer)>;

    static TrustPolicy pinned(Der leafDer);
    static TrustPolicy systemRoots();
    static TrustPolicy forUnpinnedHost(std::string_view host);
    static TrustPolicy forCapture();

    // Returns a copy that also reports every leaf it sees / that also asks `decision`.
    TrustPolicy observing(Observer observer) const;
    TrustPolicy decidedBy(Decision decision) const;

    Mode mode() const { return mode_; }
    // The pinned DER (empty unless mode() == pinned).
    const Der& pin() const { return pin_; }
    bool checksHostName() const { return mode_ == Mode::systemRoots; }
    const Observer& observer() const { return observer_; }
    const Decision& decision() const { return decision_; }

    // The decision for one presented leaf, once the chain has been judged (`chainVerified` is the result
    // of the system-roots evaluation with the host name; only systemRoots looks at it). Calls the observer.
    // On refusal, `reason` (when given) receives a short English explanation.
    bool evaluate(const Der& leafDer, bool chainVerified, std::string* reason = nullptr) const;

private:
    TrustPolicy(Mode mode, Der pin) : mode_(mode), pin_(std::move(pin)) {}

    Mode mode_;
    Der pin_;
    Observer observer_;
    Decision decision_;
};

// "localhost" (any case; not "localhost.", which DNS answers), 127.0.0.0/8, ::1 and ::ffff:127.0.0.0/104;
// brackets around an IPv6 literal are allowed.
bool isLoopbackHost(std::string_view host);

// True for an IPv4 or IPv6 address literal (brackets allowed), false for a DNS name.
bool isIpLiteral(std::string_view host);

} // namespace platform::tls
