/*
 * Turns URL text into a Url by running platform::parseUrl and then checking the Boost.URL result.
 * The scheme must equal one of two given names, the host must be an IPv4, IPv6 or plain name, and
 * the port must be 1..65535 or is taken from the scheme. The path plus query become the request
 * target. parse is tryParse with "http"/"https" that throws instead of returning nothing.
 * hostHeader and origin rebuild text from the stored fields, bracketing any host that contains a
 * colon.
 */
#include "Platform/Http/Url.hpp"

#include "Platform/Http/HttpError.hpp"
#include "Platform/Text/UrlParsing.hpp"

#include <charconv>

namespace platform::http {

namespace {

bool isHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// ASCII-only lower-casing: bytes outside A–Z, non-ASCII ones included, are kept unchanged, so
// scheme and host comparisons ignore case only for ASCII letters.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

} // namespace

std::optional<Url> Url::tryParse(std::string_view text, std::string_view plainScheme, std::string_view secureScheme) {
    auto parsed = platform::parseUrl(text);
    if (!parsed) {
        return std::nullopt;
    }
    const boost::urls::url& view = *parsed;
    Url url;
    std::string scheme = lower(view.scheme());
    // The secure name is tested first, so when both names are equal the URL counts as secure.
    if (scheme == secureScheme) {
        url.https = true;
    } else if (scheme != plainScheme) {
        return std::nullopt;
    }
    switch (view.host_type()) {
    case boost::urls::host_type::ipv4:
        url.host = view.host_ipv4_address().to_string();
        break;
    case boost::urls::host_type::ipv6:
        url.host = view.host_ipv6_address().to_string();
        break;
    case boost::urls::host_type::name:
        url.host = lower(view.host());
        break;
    // Any other host kind, such as an IPvFuture literal or no host at all, is refused.
    default:
        return std::nullopt;
    }
    // A decoded name with anything but name characters (spaces, line breaks, "@") cannot be a host.
    if (url.host.empty() || (view.host_type() == boost::urls::host_type::name &&
                             !std::all_of(url.host.begin(), url.host.end(), isHostNameChar))) {
        return std::nullopt;
    }
    // An empty port after the colon ("host:") falls back to the scheme default like an absent one.
    // from_chars must consume the whole text, so "80x" is refused, and "0" and "70000" fail the
    // range check.
    if (view.has_port() && !view.port().empty()) {
        unsigned value = 0;
        auto portText = view.port();
        auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
        if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535) {
            return std::nullopt;
        }
        url.port = static_cast<std::uint16_t>(value);
    } else {
        url.port = url.https ? 443 : 80;
    }
    // An empty path becomes "/". A non-empty path that does not start with "/" is refused just
    // below.
    url.target = view.encoded_path().empty() ? std::string("/") : std::string(view.encoded_path());
    if (url.target.front() != '/') {
        return std::nullopt;
    }
    if (view.has_query()) {
        url.target += "?";
        url.target += view.encoded_query();
    }
    return url;
}

Url Url::parse(std::string_view text) {
    auto url = tryParse(text, "http", "https");
    if (!url) {
        throw HttpError(HttpError::Kind::invalidURL, std::string(text));
    }
    return *url;
}

std::string Url::hostHeader() const {
    // IPv6 literals are stored without brackets, so a colon marks one. For example, host ::1 with
    // port 8080 gives "[::1]:8080", while example.com on 443 over https gives just "example.com".
    std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != (https ? 443 : 80)) {
        value += ":" + std::to_string(port);
    }
    return value;
}

std::string Url::origin() const {
    std::string value = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return std::string(https ? "https://" : "http://") + value + ":" + std::to_string(port);
}

} // namespace platform::http
