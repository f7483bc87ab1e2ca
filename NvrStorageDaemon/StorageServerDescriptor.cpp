#include "NvrStorageDaemon/StorageServerDescriptor.hpp"

#include "NvrLog/Logger.hpp"
#include "NvrLog/Redaction.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace nvr {
namespace {

const Logger& logger() {
    static const Logger instance = Logger::pellucam("StorageServerDescriptor");
    return instance;
}

// Deliberately narrower than the TLS layer's loopback test: a bundle counts as this computer's only for
// these exact texts.
bool isLoopbackHost(std::string_view host) {
    static constexpr std::array<std::string_view, 3> kLoopbackHosts{"127.0.0.1", "localhost", "::1"};
    return std::find(kLoopbackHosts.begin(), kLoopbackHosts.end(), host) != kLoopbackHosts.end();
}

// An address that does not split may be a whole URL with user information in it: credentials are
// redacted and hosts masked before it reaches the log.
std::string quotedForLog(std::string_view address) {
    return "'" + maskedForLogging(address) + "'";
}

std::string nameOf(const ConnectionBundle& bundle) {
    if (bundle.ownerDeviceName && !bundle.ownerDeviceName->empty())
        return *bundle.ownerDeviceName;
    if (!bundle.daemonName.empty())
        return bundle.daemonName;
    return "Storage Server";
}

} // namespace

const platform::Uuid& StorageServerDescriptor::localhostMarkerID() {
    static const platform::Uuid marker = *platform::Uuid::parse("00000000-0000-0000-0000-00000000C0CA");
    return marker;
}

StorageServerDescriptor StorageServerDescriptor::localhost(std::string name, std::int64_t port) {
    return {localhostMarkerID(), std::move(name), "127.0.0.1", port, std::nullopt, true};
}

bool StorageServerDescriptor::isLocalhostBundle(const ConnectionBundle& bundle) {
    for (const auto& address : bundle.addresses) {
        auto parsed = ConnectionBundle::parseAddress(address);
        if (!parsed) {
            logger().w("isLocalhostBundle: unparseable address " + quotedForLog(address) + " in bundle " +
                       bundle.daemonUUID);
            continue;
        }
        if (isLoopbackHost(parsed->host))
            return true;
    }
    return false;
}

std::vector<StorageServerDescriptor> StorageServerDescriptor::makeAll(const std::string& localhostName,
                                                                      std::int64_t localhostPort,
                                                                      const std::vector<ConnectionBundle>& bundles) {
    const auto local = std::find_if(bundles.begin(), bundles.end(), isLocalhostBundle);

    StorageServerDescriptor thisComputer = localhost(localhostName, localhostPort);
    if (local != bundles.end()) {
        thisComputer.id = platform::Uuid::parse(local->daemonUUID).value_or(localhostMarkerID());
        thisComputer.port = local->port;
        thisComputer.bundle = *local;
    }

    std::vector<StorageServerDescriptor> entries{std::move(thisComputer)};
    // The second walk asks isLocalhostBundle again for every bundle, so its warnings repeat; a second
    // loopback bundle becomes no entry at all.
    for (const auto& bundle : bundles) {
        if (isLocalhostBundle(bundle))
            continue;
        auto id = platform::Uuid::parse(bundle.daemonUUID);
        if (!id)
            continue;
        const auto address = std::find_if(bundle.addresses.begin(), bundle.addresses.end(),
                                          [](const std::string& text) { return !text.empty(); });
        if (address == bundle.addresses.end())
            continue;
        auto parsed = ConnectionBundle::parseAddress(*address);
        if (!parsed) {
            logger().w("makeAll: unparseable address " + quotedForLog(*address) + " in bundle " + bundle.daemonUUID +
                       " \u2014 skipping peer");
            continue;
        }
        entries.push_back({*id, nameOf(bundle), std::move(parsed->host), parsed->port, bundle, false});
    }
    return entries;
}

} // namespace nvr
