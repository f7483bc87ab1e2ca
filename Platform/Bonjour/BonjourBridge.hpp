#pragma once

// DNS-SD browsing for one service type: what a scanner needs of the platform's service discovery. A bridge
// reports each service once by its instance name, however many interfaces and protocols carry it, keeps
// resolving every known service on a timer and watches each one's TXT record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace platform::bonjour {

using Bytes = std::vector<std::uint8_t>;

// A failure as the platform reports it: error-key texts with numbers, e.g. {"AvahiError", -15}.
using ErrorMap = std::vector<std::pair<std::string, std::int64_t>>;
// The platform's text form of such a map: ["AvahiError": -15], entries joined by ", ".
std::string formatErrorMap(const ErrorMap& error);

namespace event {
struct Found {
    std::string name;
    bool operator==(const Found&) const = default;
};
struct Removed {
    std::string name;
    bool operator==(const Removed&) const = default;
};
// Socket address records in the BSD layout (SocketAddressRecord.hpp), in the platform's order.
struct Resolved {
    std::string name;
    std::vector<Bytes> addresses;
    bool operator==(const Resolved&) const = default;
};
struct ResolveFailed {
    std::string name;
    ErrorMap error;
    bool operator==(const ResolveFailed&) const = default;
};
struct SearchFailed {
    ErrorMap error;
    bool operator==(const SearchFailed&) const = default;
};
// The record's rdata as received (TxtRecord.hpp splits it).
struct TxtUpdated {
    std::string name;
    Bytes record;
    bool operator==(const TxtUpdated&) const = default;
};
} // namespace event

using Event = std::variant<event::Found, event::Removed, event::Resolved, event::ResolveFailed, event::SearchFailed,
                           event::TxtUpdated>;

struct BridgeOptions {
    // Every known service is resolved again at this interval; the first tick comes one interval after start.
    std::chrono::milliseconds reresolveInterval{std::chrono::seconds(20)};
    // A resolution that has not answered by then is given up and reported as failed.
    std::chrono::milliseconds resolveTimeout{std::chrono::seconds(10)};
};

class Bridge {
public:
    // Called on the bridge's own thread, one event at a time, in the order the events happened. It must not
    // call back into the bridge.
    using EventSink = std::function<void(Event)>;

    virtual ~Bridge() = default;

    // Browses `serviceType` (e.g. "_vtnvr._tcp.") in the default domain. A bridge is started at most once.
    virtual void start(std::string serviceType, EventSink sink) = 0;
    // Returns once the sink can no longer be called. Never call it from inside the sink.
    virtual void stop() = 0;
};

using BridgeFactory = std::function<std::unique_ptr<Bridge>(const BridgeOptions&)>;

// Bridges over the Avahi client library (AvahiBridge.cpp).
std::unique_ptr<Bridge> makeAvahiBridge(const BridgeOptions& options = {});
BridgeFactory avahiBridgeFactory();

} // namespace platform::bonjour
