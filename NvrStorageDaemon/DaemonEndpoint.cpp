/*
 * Keeps one daemon's current address: the host, the port from the list entry, an optional live
 * port and an optional connection bundle. updateLiveAddress moves onto a strand of the main
 * thread's executor and there calls applyLiveAddress, which changes host, live port and bundle
 * together. applyLiveAddress, clearLivePortAfterProbeFailure and setBundle each end in changed(),
 * which runs onChange. Once the live port is cleared, effectivePort falls back to the descriptor
 * port.
 */
#include "NvrStorageDaemon/DaemonEndpoint.hpp"

#include "NvrAPI/CandidateAddresses.hpp"
#include "NvrLog/Logger.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Serialized.hpp"

namespace nvr {
namespace {

const Logger& logger() {
    static const Logger instance = Logger::pellucam("DaemonEndpoint");
    return instance;
}

} // namespace

DaemonEndpoint::DaemonEndpoint(std::string host, std::int64_t descriptorPort, std::string daemonUUID,
                               std::optional<ConnectionBundle> bundle)
    : host_(std::move(host)), descriptorPort_(descriptorPort), daemonUUID_(std::move(daemonUUID)),
      bundle_(std::move(bundle)) {}

asio::awaitable<void> DaemonEndpoint::updateLiveAddress(std::string host, std::int64_t port) {
    // The whole update runs as one step on the main thread, so nothing there sees it half done.
    co_await platform::onStrand(asio::make_strand(platform::MainThread::executor()),
                                [this, host = std::move(host), port]() -> asio::awaitable<void> {
                                    applyLiveAddress(host, port);
                                    co_return;
                                });
}

void DaemonEndpoint::applyLiveAddress(const std::string& host, std::int64_t port) {
    // A repeat of the current address returns early, so onChange does not fire. With no live port
    // yet, an empty optional never equals `port`, so the first live port is always applied.
    const bool hostChanged = host != host_;
    if (!hostChanged && livePort_ == port)
        return;
    const std::string oldHost = host_;
    // -1 appears only in the log line, as the old port when none was known.
    const std::int64_t oldLivePort = livePort_.value_or(-1);
    host_ = host;
    livePort_ = port;
    logger().t("daemon " + daemonUUID_ + " address " + oldHost + ":" + std::to_string(oldLivePort) + " \u2192 " + host +
               ":" + std::to_string(port));
    // With no bundle there is nothing to rewrite; an existing bundle is moved in and the rewritten
    // one moved back.
    if (bundle_)
        bundle_ = rewrittenBundle(std::move(*bundle_), hostChanged, host, port);
    changed();
}

ConnectionBundle DaemonEndpoint::rewrittenBundle(ConnectionBundle bundle, bool hostChanged, std::string_view host,
                                                 std::int64_t port) {
    if (hostChanged) {
        bundle.addresses =
            CandidateAddresses::addingCandidate(ConnectionBundle::formatAddress(host, port), bundle.addresses);
        bundle.port = port;
        return bundle;
    }
    // Same host and same port: the bundle comes back untouched.
    if (bundle.port == port)
        return bundle;
    // Example: bundle port 8443, new port 9443, addresses "a:8443" and "b:7000". Only "a:8443"
    // becomes "a:9443". Addresses that fail to parse are kept as they are.
    for (auto& address : bundle.addresses) {
        auto parsed = ConnectionBundle::parseAddress(address);
        if (parsed && parsed->port == bundle.port)
            address = ConnectionBundle::formatAddress(parsed->host, port);
    }
    bundle.port = port;
    return bundle;
}

// This is a no-op without a live port, so onChange does not fire twice. Host and bundle are left
// as they were.
void DaemonEndpoint::clearLivePortAfterProbeFailure() {
    if (!livePort_)
        return;
    logger().t("daemon " + daemonUUID_ + " clearing live port after probe failure");
    livePort_.reset();
    changed();
}

// changed() fires even when the new bundle equals the old one.
void DaemonEndpoint::setBundle(std::optional<ConnectionBundle> bundle) {
    bundle_ = std::move(bundle);
    changed();
}

void DaemonEndpoint::changed() {
    // A copy, so the action may replace onChange while it runs.
    if (auto action = onChange)
        action();
}

} // namespace nvr
