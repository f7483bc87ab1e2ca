/*
 * Builds TrustPolicy values and judges one presented leaf certificate. The factory functions pick
 * a mode, and observing and decidedBy return copies with a hook added. evaluate runs the observer
 * first, then the mode's own check, then the decision hook, which can only refuse. The loopback
 * and address-literal tests share parseAddress, which strips one pair of brackets and asks
 * Boost.Asio to parse the rest.
 */
#include "Platform/Tls/TrustPolicy.hpp"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace platform::tls {

namespace {

// Strips only one outer pair, and only when both ends are present: "[::1]" becomes "::1", while
// "[::1" is left as it is and then fails to parse.
std::string_view stripBrackets(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::optional<boost::asio::ip::address> parseAddress(std::string_view host) {
    boost::system::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so a DNS name such
    // as "localhost" yields nullopt here.
    auto address = boost::asio::ip::make_address(std::string(stripBrackets(host)), ec);
    if (ec) {
        return std::nullopt;
    }
    return address;
}

} // namespace

TrustPolicy TrustPolicy::pinned(Der leafDer) {
    return TrustPolicy(Mode::pinned, std::move(leafDer));
}

TrustPolicy TrustPolicy::systemRoots() {
    return TrustPolicy(Mode::systemRoots, {});
}

TrustPolicy TrustPolicy::forUnpinnedHost(std::string_view host) {
    return isLoopbackHost(host) ? TrustPolicy(Mode::acceptAny, {}) : systemRoots();
}

TrustPolicy TrustPolicy::forCapture() {
    return TrustPolicy(Mode::acceptAny, {});
}

TrustPolicy TrustPolicy::observing(Observer observer) const {
    TrustPolicy copy = *this;
    copy.observer_ = std::move(observer);
    return copy;
}

TrustPolicy TrustPolicy::decidedBy(Decision decision) const {
    TrustPolicy copy = *this;
    copy.decision_ = std::move(decision);
    return copy;
}

bool TrustPolicy::evaluate(const Der& leafDer, bool chainVerified, std::string* reason) const {
    auto refuse = [&](const char* why) {
        if (reason) {
            *reason = why;
        }
        return false;
    };
    // Called before the mode's check, so a leaf that is then refused is still reported.
    if (observer_) {
        observer_(leafDer);
    }
    switch (mode_) {
    case Mode::pinned:
        // The empty-pin test is needed because an empty leaf would otherwise equal an empty pin
        // and be accepted.
        if (pin_.empty() || leafDer != pin_) {
            return refuse("certificate does not match the pinned certificate");
        }
        break;
    case Mode::systemRoots:
        if (!chainVerified) {
            return refuse("certificate is not trusted");
        }
        break;
    case Mode::acceptAny:
        break;
    }
    if (decision_ && !decision_(leafDer)) {
        return refuse("certificate refused by the trust decision");
    }
    return true;
}

bool isIpLiteral(std::string_view host) {
    return parseAddress(host).has_value();
}

bool isLoopbackHost(std::string_view host) {
    if (auto address = parseAddress(host)) {
        if (address->is_v4()) {
            return address->to_v4().is_loopback();
        }
        auto v6 = address->to_v6();
        if (v6.is_v4_mapped()) {
            return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).is_loopback();
        }
        return v6.is_loopback();
    }
    // Only the name the system's own tables answer. With a final dot ("localhost.") the name is fully qualified:
    // the hosts file does not match it and DNS decides where it leads.
    std::string name(host);
    // The unsigned char parameter keeps tolower defined for bytes above 127; "LocalHost" matches,
    // "localhost." does not.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return name == "localhost";
}

} // namespace platform::tls
