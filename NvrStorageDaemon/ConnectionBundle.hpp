#pragma once

// How to reach one Storage Server daemon, as the Manager keeps it in its keychain item (JSON, the field
// names as keys), and the split and join of the "host:port" address texts it carries.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

// One address text split into its parts.
struct HostAndPort {
    std::string host;
    std::int64_t port = 0;

    bool operator==(const HostAndPort&) const = default;
};

struct ConnectionBundle {
    std::string daemonUUID; // not validated here
    std::string daemonName;
    std::optional<std::vector<std::uint8_t>> tlsCertificate; // DER, for pinning
    std::vector<std::string> addresses;                      // formatAddress texts, the preferred one first
    std::int64_t port = 0;
    std::optional<std::string> ownerDeviceName;

    bool operator==(const ConnectionBundle&) const = default;

    // "host:port", or "[host]:port" for a host holding ":"; none for any other text. The port is an
    // optional "+" and ASCII digits (leading zeros allowed) with a value from 1 to 65535. A text that
    // begins with "[" is read only in the bracketed form.
    static std::optional<HostAndPort> parseAddress(std::string_view address);
    // The port is written in decimal as given, without a range check.
    static std::string formatAddress(std::string_view host, std::int64_t port);
};

// A port text of an address or a link: an optional "+" and one or more ASCII digits, nothing else, with a
// value from 1 to 65535 (the value decides, so any number of leading zeros reads).
std::optional<std::int64_t> parsePortText(std::string_view text);

// Throws platform::JsonDecodeError when a required key is missing or null, a value has another JSON type,
// or "tlsCertificate" is not padded standard Base64. Other keys are ignored.
ConnectionBundle connectionBundleFromJson(const boost::json::value& json);
// The absent optional fields are left out (never written as null).
boost::json::value toJson(const ConnectionBundle& bundle);

// The keychain item's bytes: JSON text in, compact JSON text out. Text that is not JSON throws
// platform::JsonDecodeError as well.
ConnectionBundle decodeConnectionBundle(std::string_view jsonText);
std::string encodeConnectionBundle(const ConnectionBundle& bundle);

} // namespace nvr
