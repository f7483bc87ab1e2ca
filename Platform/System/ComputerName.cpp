/*
 * Finds a display name for this computer and decides whether a numeric address text refers to it.
 * The name comes from the machine-info file under a given root, else the kernel host name; the
 * address test parses the text, accepts loopback at once and otherwise compares it with each
 * interface address.
 */
#include "Platform/System/ComputerName.hpp"

#include "Platform/System/SystemFacts.hpp"

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <limits.h>
#include <netinet/in.h>
#include <sstream>
#include <unistd.h>

namespace platform::system {

std::string computerName(const std::filesystem::path& rootDirectory) {
    std::ifstream file(rootDirectory / "etc/machine-info", std::ios::binary);
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        // An empty PRETTY_HOSTNAME counts as unset; a missing or unreadable file falls through to
        // the host name.
        if (auto pretty = osReleaseValue(text.str(), "PRETTY_HOSTNAME"); pretty && !pretty->empty()) {
            return *pretty;
        }
    }
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the zeroed buffer keeps a terminating NUL even if the name is
    // truncated.
    if (::gethostname(name, sizeof name - 1) == 0) {
        return std::string(name);
    }
    return {};
}

namespace {

// bytes holds 4 bytes for IPv4 or 16 for IPv6, in network order as inet_pton writes them.
struct ParsedAddress {
    int family = AF_UNSPEC;
    unsigned char bytes[16] = {};
};

bool parse(std::string_view host, ParsedAddress& out) {
    // Drops a zone suffix, so fe80::1%eth0 parses as fe80::1; the zone plays no part in matching.
    std::string text(host.substr(0, host.find('%')));
    if (::inet_pton(AF_INET, text.c_str(), out.bytes) == 1) {
        out.family = AF_INET;
        return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), out.bytes) == 1) {
        out.family = AF_INET6;
        return true;
    }
    return false;
}

bool isLoopback(const ParsedAddress& address) {
    // IPv4 counts when its first byte is 127; IPv6 counts when all 16 bytes equal loopback6, or
    // when the first 12 equal mapped4 and byte 12 is 127.
    if (address.family == AF_INET)
        return address.bytes[0] == 127;
    static const unsigned char loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char mapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(address.bytes, loopback6, 16) == 0 ||
           (std::memcmp(address.bytes, mapped4, 12) == 0 && address.bytes[12] == 127);
}

} // namespace

bool isAddressOfThisMachine(std::string_view host) {
    ParsedAddress address;
    if (!parse(host, address))
        return false;
    if (isLoopback(address))
        return true;
    ifaddrs* list = nullptr;
    // Failing to list interfaces counts as not this machine.
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    // Compares the raw address bytes of each interface of the same family; entries without an
    // address are skipped, and the loop stops at the first match.
    for (auto* entry = list; entry && !found; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != address.family)
            continue;
        if (address.family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            found = std::memcmp(&in->sin_addr, address.bytes, 4) == 0;
        } else {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            found = std::memcmp(&in6->sin6_addr, address.bytes, 16) == 0;
        }
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace platform::system
