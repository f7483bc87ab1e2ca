#pragma once

// The name this computer goes by on the local network, and whether an address belongs to it.

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::system {

// The user-chosen pretty host name (PRETTY_HOSTNAME of <root>/etc/machine-info, shell quoting undone)
// when it is set and not empty, else the kernel's host name, else "". Read afresh on every call.
std::string computerName(const std::filesystem::path& rootDirectory = "/");

// Whether `host`, a numeric IPv4 or IPv6 address text (an IPv6 zone suffix "%..." allowed), is a loopback
// address or one assigned to an interface of this computer right now. Names and malformed texts are not.
bool isAddressOfThisMachine(std::string_view host);

} // namespace platform::system
