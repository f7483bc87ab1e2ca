#pragma once

// Turns the result lists of a ClassicBonjourScanner for "_vtnvr._tcp." into sorted lists of the resolved
// Storage Server daemons.

#include "NvrStorageDaemon/ClassicBonjourScanner.hpp"
#include "NvrStorageDaemon/DiscoveredStorageDaemon.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

class StorageBonjourScanner : public platform::SerializedObject {
public:
    static constexpr std::string_view serviceType = "_vtnvr._tcp.";

    // Called on this object's strand with the daemons sorted by name.
    using UpdateHandler = std::function<void(const std::vector<DiscoveredStorageDaemon>&)>;

    explicit StorageBonjourScanner(
        const asio::any_io_executor& executor,
        platform::bonjour::BridgeFactory bridgeFactory = platform::bonjour::avahiBridgeFactory(),
        platform::bonjour::BridgeOptions bridgeOptions = {});
    StorageBonjourScanner(const StorageBonjourScanner&) = delete;
    StorageBonjourScanner& operator=(const StorageBonjourScanner&) = delete;

    // Keeps the handler (replacing an earlier one) and starts the inner scanner.
    asio::awaitable<void> start(UpdateHandler updateHandler);
    // Stops the inner scanner; the handler stays set, and lists the inner scanner reported before still arrive.
    asio::awaitable<void> stop();

    // The ".local" host name made from a service name: lower-cased, every run of characters that are neither
    // letters nor numbers turned into one "-", none at either end ("--Cam  Room--" -> "cam-room.local").
    static std::string hostFromServiceName(std::string_view serviceName);
    // The daemon id of a TXT "id" value: the dashed UUID form, else 32 hexadecimal digits.
    static std::optional<platform::Uuid> daemonIdFromText(std::string_view text);

private:
    struct Core;

    std::shared_ptr<Core> core_;
    ClassicBonjourScanner scanner_;
};

} // namespace nvr
