#pragma once

// Finds the Storage Server daemons that advertise themselves with DNS-SD: browses one service type, resolves
// every service found to a numeric address and port, watches each one's TXT record, and after every event
// hands the complete list of services known at that moment to one handler.

#include "NvrLog/Logger.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Bonjour/BonjourBridge.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace nvr {

struct ResolvedBonjourEndpoint {
    std::string host; // numeric address text
    std::int64_t port = 0;
    bool operator==(const ResolvedBonjourEndpoint&) const = default;
};

struct BonjourServiceResult {
    std::string serviceName;
    std::map<std::string, std::string> txt;  // empty until a TXT record arrives
    std::optional<std::string> resolvedHost; // both present or both absent
    std::optional<std::int64_t> resolvedPort;
    bool operator==(const BonjourServiceResult&) const = default;
};

// The endpoint of the first record that decodes, IPv4 or IPv6, or nothing.
std::optional<ResolvedBonjourEndpoint> firstResolvedEndpoint(const std::vector<platform::bonjour::Bytes>& addresses);

// A TXT record as text: every entry whose key and value are valid UTF-8.
std::map<std::string, std::string> decodedTxtRecord(std::span<const std::uint8_t> record);

class ClassicBonjourScanner : public platform::SerializedObject {
public:
    // Called on the scanner's strand, inside the operation that applied the event.
    using UpdateHandler = std::function<void(const std::vector<BonjourServiceResult>&)>;

    ClassicBonjourScanner(const asio::any_io_executor& executor, std::string serviceType,
                          platform::bonjour::BridgeFactory bridgeFactory = platform::bonjour::avahiBridgeFactory(),
                          platform::bonjour::BridgeOptions bridgeOptions = {});
    // Stops a running bridge: no event reaches the handler afterwards.
    ~ClassicBonjourScanner();
    ClassicBonjourScanner(const ClassicBonjourScanner&) = delete;
    ClassicBonjourScanner& operator=(const ClassicBonjourScanner&) = delete;

    const std::string& serviceType() const { return serviceType_; }

    // Keeps the handler (replacing an earlier one) and starts browsing; a running bridge is stopped first.
    // No report is made until the first event.
    asio::awaitable<void> start(UpdateHandler updateHandler);
    // Stops browsing and forgets every service; the handler stays set and is not called. Events that the
    // bridge produced before this call and that were not applied yet are dropped.
    asio::awaitable<void> stop();

private:
    struct Core;

    std::string serviceType_;
    platform::bonjour::BridgeFactory bridgeFactory_;
    platform::bonjour::BridgeOptions bridgeOptions_;
    std::shared_ptr<Core> core_;
};

} // namespace nvr
