#pragma once

// Where one Storage Server daemon can be reached right now: the list entry's host and port, followed by
// the live address that Bonjour advertises. Lives on the main thread (platform::MainThread).

#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "Platform/Async/Asio.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nvr {

class DaemonEndpoint {
public:
    DaemonEndpoint(std::string host, std::int64_t descriptorPort, std::string daemonUUID,
                   std::optional<ConnectionBundle> bundle);
    DaemonEndpoint(const DaemonEndpoint&) = delete;
    DaemonEndpoint& operator=(const DaemonEndpoint&) = delete;

    const std::string& host() const { return host_; }
    std::int64_t descriptorPort() const { return descriptorPort_; }
    const std::string& daemonUUID() const { return daemonUUID_; }
    std::optional<std::int64_t> livePort() const { return livePort_; }
    const std::optional<ConnectionBundle>& bundle() const { return bundle_; }
    // The live port when one is known, else the list entry's.
    std::int64_t effectivePort() const { return livePort_.value_or(descriptorPort_); }

    // Called on the main thread after each change of the endpoint, inside the member that made it.
    std::function<void()> onChange;

    // Adopts an advertised address: moves to the main thread first, then changes host, live port and
    // bundle and calls onChange without suspending again. The endpoint must outlive the call.
    asio::awaitable<void> updateLiveAddress(std::string host, std::int64_t port);
    void clearLivePortAfterProbeFailure();
    void setBundle(std::optional<ConnectionBundle> bundle);

    // The bundle as a live update rewrites it. A new host: its address (formatAddress) goes first, other
    // copies of it are dropped. The same host: every address that splits and carries the bundle's old port
    // gets the new port in place. Either way the bundle's port becomes `port`.
    static ConnectionBundle rewrittenBundle(ConnectionBundle bundle, bool hostChanged, std::string_view host,
                                            std::int64_t port);

private:
    void applyLiveAddress(const std::string& host, std::int64_t port);
    void changed();

    std::string host_;
    std::int64_t descriptorPort_;
    std::string daemonUUID_;
    std::optional<std::int64_t> livePort_;
    std::optional<ConnectionBundle> bundle_;
};

} // namespace nvr
