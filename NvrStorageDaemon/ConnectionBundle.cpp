/*
 * Reads and writes the connection bundle as JSON, and splits and joins its address texts.
 * parseAddress picks the bracketed or plain form by the first character and leaves the port's
 * range check to parsePortText. formatAddress brackets any host holding a colon, so an IPv6
 * literal it writes is read back by parseAddress. The JSON functions map each field to the key of
 * the same name, with the certificate carried as Base64.
 */
#include "NvrStorageDaemon/ConnectionBundle.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Base64.hpp"
#include "Platform/Text/Numbers.hpp"

#include <boost/json/value.hpp>

namespace nvr {

// Example: "+080" passes the sign check and reads as 80. "0" and "65536" fall outside the range
// and give nothing. "-1" is refused before parsing.
std::optional<std::int64_t> parsePortText(std::string_view text) {
    // parseInt64 also takes a minus sign, which a port text never has.
    if (text.empty() || text.front() == '-')
        return std::nullopt;
    auto value = platform::parseInt64(text, platform::LeadingPlus::allowed);
    if (!value || *value < 1 || *value > 65535)
        return std::nullopt;
    return value;
}

std::optional<HostAndPort> ConnectionBundle::parseAddress(std::string_view address) {
    std::string_view host;
    std::string_view portText;
    // The host is everything between '[' and the first "]:". So "[::1]:8443" gives host "::1" and
    // port 8443, and a text with no "]:" gives nothing.
    if (address.starts_with('[')) {
        constexpr std::string_view separator = "]:";
        const auto rest = address.substr(1);
        const auto split = rest.find(separator);
        if (split == std::string_view::npos)
            return std::nullopt;
        host = rest.substr(0, split);
        portText = rest.substr(split + separator.size());
        // Exactly two pieces: no further separator after the first.
        if (portText.find(separator) != std::string_view::npos)
            return std::nullopt;
    } else {
        // The plain form splits at the last colon; "host.local:443" gives "host.local" and 443.
        const auto colon = address.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = address.substr(0, colon);
        portText = address.substr(colon + 1);
        // An IPv6 literal without brackets is ambiguous and never read.
        if (host.find(':') != std::string_view::npos)
            return std::nullopt;
    }
    // An empty host, as in ":443" or "[]:443", or an empty port, as in "host:", is refused here.
    if (host.empty() || portText.empty())
        return std::nullopt;
    auto port = parsePortText(portText);
    if (!port)
        return std::nullopt;
    return HostAndPort{std::string(host), *port};
}

std::string ConnectionBundle::formatAddress(std::string_view host, std::int64_t port) {
    // Any colon in the host adds the brackets, so host fe80::1 with port 22 becomes
    // "[fe80::1]:22".
    if (host.find(':') != std::string_view::npos)
        return "[" + std::string(host) + "]:" + std::to_string(port);
    return std::string(host) + ":" + std::to_string(port);
}

ConnectionBundle connectionBundleFromJson(const boost::json::value& json) {
    const platform::JsonObjectReader object(json);
    ConnectionBundle bundle;
    bundle.daemonUUID = object.required<std::string>("daemonUUID");
    bundle.daemonName = object.required<std::string>("daemonName");
    // A missing or null tlsCertificate leaves the field empty. A present string that is not Base64
    // throws through throwDataCorrupted.
    if (auto certificate = object.find("tlsCertificate"); certificate && !certificate->isNull()) {
        auto der = platform::base64Decode(certificate->as<std::string>());
        if (!der)
            certificate->throwDataCorrupted("Data", "string", "Encountered Data is not valid Base64.");
        bundle.tlsCertificate = std::move(*der);
    }
    bundle.addresses = object.required<std::vector<std::string>>("addresses");
    bundle.port = object.required<std::int64_t>("port");
    bundle.ownerDeviceName = object.optional<std::string>("ownerDeviceName");
    return bundle;
}

boost::json::value toJson(const ConnectionBundle& bundle) {
    platform::JsonObjectBuilder object;
    object.add("daemonUUID", bundle.daemonUUID).add("daemonName", bundle.daemonName);
    if (bundle.tlsCertificate)
        object.add("tlsCertificate", platform::base64Encode(*bundle.tlsCertificate));
    // The port is written as stored, with no range check.
    object.add("addresses", bundle.addresses).add("port", bundle.port);
    object.addOptional("ownerDeviceName", bundle.ownerDeviceName);
    return object.buildValue();
}

ConnectionBundle decodeConnectionBundle(std::string_view jsonText) {
    return connectionBundleFromJson(platform::parseJson(jsonText));
}

std::string encodeConnectionBundle(const ConnectionBundle& bundle) {
    return platform::serializeJson(toJson(bundle));
}

} // namespace nvr
