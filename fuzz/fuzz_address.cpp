// Address texts ("host:port", "[host]:port"). A text that splits joins back to one that splits the same way
// (unless its host begins with "[", which the joined text cannot tell from a bracketed address); and any
// host that neither begins with "[" nor holds "]:" survives a join and a split with any port from 1 to 65535.
#include "NvrStorageDaemon/ConnectionBundle.hpp"

#include <cstdlib>
#include <string_view>

using nvr::ConnectionBundle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = ConnectionBundle::parseAddress(text)) {
        if (parsed->port < 1 || parsed->port > 65535 || parsed->host.empty())
            std::abort();
        if (!parsed->host.starts_with('[') &&
            ConnectionBundle::parseAddress(ConnectionBundle::formatAddress(parsed->host, parsed->port)) != parsed)
            std::abort();
    }

    if (size >= 2) {
        const std::int64_t port = 1 + ((data[0] << 8) | data[1]) % 65535;
        const auto host = text.substr(2);
        if (!host.empty() && !host.starts_with('[') && host.find("]:") == std::string_view::npos) {
            auto back = ConnectionBundle::parseAddress(ConnectionBundle::formatAddress(host, port));
            if (!back || back->host != host || back->port != port)
                std::abort();
        }
    }
    return 0;
}
