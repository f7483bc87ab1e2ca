#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::http {

// The parts of an absolute http/https URL that a request needs. Parsing goes through Boost.URL; the
// fragment and any user information are not sent.
struct Url {
    bool https = false;
    std::string host;       // a DNS name or an address literal, IPv6 without brackets
    std::uint16_t port = 0; // the explicit port, else 80 or 443
    std::string target;     // the percent-encoded path (at least "/") and, when present, "?" + query

    // Throws HttpError(invalidURL) for anything that is not an absolute http or https URL with a host.
    static Url parse(std::string_view text);
    // The same reading under another pair of scheme names (any case) for a protocol that takes HTTP's host,
    // ports and target, as WebSocket does with ws and wss: `https` then means `secureScheme`. Nothing for a text
    // that parse would refuse.
    static std::optional<Url> tryParse(std::string_view text, std::string_view plainScheme,
                                       std::string_view secureScheme);

    // The Host header value: the host (IPv6 in brackets) plus ":port" when the port is not the default.
    std::string hostHeader() const;
    // "https://host:port", the key under which connections are pooled.
    std::string origin() const;

    bool operator==(const Url&) const = default;
};

} // namespace platform::http
