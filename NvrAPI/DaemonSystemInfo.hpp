#pragma once

#include "NvrAPI/BindScope.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace boost::json {
class object;
}

namespace nvr {

// The Storage Server's network settings.
struct DaemonSystemInfo {
    std::int64_t httpsPort = 0;
    std::optional<std::int64_t> httpPort;
    BindScope bindScope = BindScope::all;
    // In the daemon's order; the order takes part in equality.
    std::vector<std::string> addresses;

    bool operator==(const DaemonSystemInfo&) const = default;
};

// Reads the daemon's settings reply tolerantly: ports may come as numbers or decimal texts, an unknown or
// unreadable bind scope reads as `all`, unreadable addresses as none. Only a body that is not a JSON object
// or carries no usable HTTPS port fails, with DaemonDecodeError::malformedResponse.
DaemonSystemInfo decodeDaemonSystemInfo(std::string_view body);
DaemonSystemInfo decodeDaemonSystemInfo(std::span<const std::uint8_t> body);

// The body of a change of the daemon's network settings: only the settings given, by their wire names.
boost::json::object daemonPortSettingsBody(std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                           std::optional<BindScope> bindScope);

} // namespace nvr
