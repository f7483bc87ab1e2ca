/*
 * Turns the events of a DNS-SD bridge into snapshots of the services it knows. start builds a
 * bridge through the factory and gives it a callback. That callback posts each event onto the
 * scanner's strand, tagged with the generation taken when start was called. On the strand the Core
 * checks the tag and applies the event to its name set and two per-name maps. For found, removed,
 * resolved and TXT events it then passes the whole list to the handler. Posted work reaches the
 * Core only through a weak_ptr, so work that runs after the scanner is gone does nothing.
 */
#include "NvrStorageDaemon/ClassicBonjourScanner.hpp"

#include "NvrLog/Redaction.hpp"
#include "Platform/Bonjour/SocketAddressRecord.hpp"
#include "Platform/Bonjour/TxtRecord.hpp"
#include "Platform/Text/Unicode.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace nvr {

namespace bonjour = platform::bonjour;

// Walks the records in order and stops at the first one that decodeSocketAddressRecord accepts.
// Records that fail to decode are skipped, and an empty list, or one where none decodes, gives
// nothing.
std::optional<ResolvedBonjourEndpoint> firstResolvedEndpoint(const std::vector<bonjour::Bytes>& addresses) {
    for (const auto& record : addresses) {
        if (auto endpoint = bonjour::decodeSocketAddressRecord(record))
            return ResolvedBonjourEndpoint{std::move(endpoint->host), endpoint->port};
    }
    return std::nullopt;
}

std::map<std::string, std::string> decodedTxtRecord(std::span<const std::uint8_t> record) {
    std::map<std::string, std::string> txt;
    for (auto& entry : bonjour::splitTxtRecord(record)) {
        // Entries whose key or value is not valid UTF-8 are dropped without a trace here. For a
        // repeated key, emplace keeps the first entry and ignores later ones.
        if (platform::isValidUtf8(entry.key) && platform::isValidUtf8(entry.value))
            txt.emplace(std::move(entry.key), std::move(entry.value));
    }
    return txt;
}

struct ClassicBonjourScanner::Core {
    explicit Core(Logger log) : logger(std::move(log)) {}

    Logger logger;
    // Bumped, from any thread, by start, stop and the destructor: an event tagged with an older value belongs
    // to a bridge that is stopped or about to be, and is dropped.
    std::atomic<std::uint64_t> generation{0};

    // The strand's only:
    std::optional<UpdateHandler> onUpdate;
    std::unique_ptr<bonjour::Bridge> bridge;
    // This set alone decides which services appear in a report. TXT or endpoint data for a name
    // not in it is kept, but it is not reported until a Found for that name arrives.
    std::set<std::string> knownNames;
    std::map<std::string, std::map<std::string, std::string>> txtByName;
    std::map<std::string, ResolvedBonjourEndpoint> resolvedByName;

    // Builds one result per known name, in the set's sorted order. txt and the endpoint are filled
    // from the maps when present, so host and port are always both set or both empty.
    std::vector<BonjourServiceResult> currentResults() const {
        std::vector<BonjourServiceResult> results;
        results.reserve(knownNames.size());
        for (const auto& name : knownNames) {
            BonjourServiceResult result{name, {}, std::nullopt, std::nullopt};
            if (auto txt = txtByName.find(name); txt != txtByName.end())
                result.txt = txt->second;
            if (auto endpoint = resolvedByName.find(name); endpoint != resolvedByName.end()) {
                result.resolvedHost = endpoint->second.host;
                result.resolvedPort = endpoint->second.port;
            }
            results.push_back(std::move(result));
        }
        return results;
    }

    void report() const {
        // Nothing is sent while no handler was given or while the given function is empty.
        if (onUpdate && *onUpdate)
            (*onUpdate)(currentResults());
    }

    // The bridge is stopped before it is destroyed. All three maps are cleared, so a new bridge
    // starts with no known services.
    void stopBridge() {
        if (bridge)
            bridge->stop();
        bridge.reset();
        knownNames.clear();
        txtByName.clear();
        resolvedByName.clear();
    }

    void apply(bonjour::event::Found&& event) {
        logger.t("didFind name=" + maskedForLogging(event.name));
        // A repeated Found for a name already known leaves the set unchanged but still reports.
        knownNames.insert(std::move(event.name));
        report();
    }

    void apply(bonjour::event::Removed&& event) {
        // Removed forgets the name's TXT and endpoint too. A service that reappears is reported
        // without them until it resolves and sends its TXT again.
        knownNames.erase(event.name);
        txtByName.erase(event.name);
        resolvedByName.erase(event.name);
        report();
    }

    void apply(bonjour::event::Resolved&& event) {
        // A Resolved event with no decodable address is ignored entirely: an endpoint kept from an
        // earlier resolve stays, and no report is made.
        auto endpoint = firstResolvedEndpoint(event.addresses);
        if (!endpoint)
            return;
        resolvedByName.insert_or_assign(std::move(event.name), std::move(*endpoint));
        report();
    }

    // The failure is only logged; known services stay unchanged and no report is made.
    void apply(bonjour::event::ResolveFailed&& event) {
        logger.w("resolve failed name=" + maskedForLogging(event.name) + " error=" +
                     bonjour::formatErrorMap(event.error) + " \xE2\x80\x94 will retry on next re-resolve tick",
                 __FILE__, "netService", __LINE__);
    }

    // A browse failure is only logged; services found so far stay known.
    void apply(bonjour::event::SearchFailed&& event) {
        logger.w("browser didNotSearch error=" + bonjour::formatErrorMap(event.error), __FILE__, "netServiceBrowser",
                 __LINE__);
    }

    void apply(bonjour::event::TxtUpdated&& event) {
        // The decoded map replaces the name's earlier TXT rather than merging with it, so a key
        // missing from the new record disappears.
        auto txt = decodedTxtRecord(event.record);
        // The trace is built before the name is moved into the map, because txtTrace reads
        // event.name.
        logger.t(txtTrace(event, txt));
        txtByName.insert_or_assign(std::move(event.name), std::move(txt));
        report();
    }

    // Lists each raw key with its value length in bytes, sorted, next to the keys that survived
    // decoding, so entries dropped for bad UTF-8 show up; values are never logged. For example, a
    // record with a=xyz and b=12 gives rawKeys=[a=3b,b=2b].
    static std::string txtTrace(const bonjour::event::TxtUpdated& event,
                                const std::map<std::string, std::string>& txt) {
        std::vector<std::string> rawKeys;
        for (const auto& entry : bonjour::splitTxtRecord(event.record))
            rawKeys.push_back(entry.key + "=" + std::to_string(entry.value.size()) + "b");
        std::sort(rawKeys.begin(), rawKeys.end());
        std::string text = "TXT update name=" + maskedForLogging(event.name) +
                           " recordBytes=" + std::to_string(event.record.size()) + " rawKeys=[";
        for (std::size_t i = 0; i < rawKeys.size(); ++i)
            text += (i ? "," : "") + rawKeys[i];
        text += "] decodedKeys=[";
        bool first = true;
        for (const auto& [key, value] : txt) { // a map iterates its keys sorted
            text += (first ? "\"" : ", \"") + key + "\"";
            first = false;
        }
        return text + "]";
    }
};

// The Core is created here, so core_ is never null while the scanner exists.
ClassicBonjourScanner::ClassicBonjourScanner(const asio::any_io_executor& executor, std::string serviceType,
                                             bonjour::BridgeFactory bridgeFactory, bonjour::BridgeOptions bridgeOptions)
    : SerializedObject(executor), serviceType_(std::move(serviceType)), bridgeFactory_(std::move(bridgeFactory)),
      bridgeOptions_(bridgeOptions), core_(std::make_shared<Core>(Logger::pellucam("ClassicBonjourScanner"))) {}

ClassicBonjourScanner::~ClassicBonjourScanner() {
    // Bumping the generation makes any event already posted to the strand drop itself. The bridge
    // is then stopped directly, not through serialized.
    core_->generation.fetch_add(1);
    if (core_->bridge)
        core_->bridge->stop();
}

asio::awaitable<void> ClassicBonjourScanner::start(UpdateHandler updateHandler) {
    // Taken at the call, so that events still queued for an earlier bridge are dropped from now on.
    const std::uint64_t generation = core_->generation.fetch_add(1) + 1;
    return serialized([this, generation, handler = std::move(updateHandler)]() mutable -> asio::awaitable<void> {
        Core& core = *core_;
        core.onUpdate = std::move(handler);
        // Stopping the old bridge clears the maps, so results from an earlier start never mix with
        // the new bridge's.
        core.stopBridge();
        core.bridge = bridgeFactory_(bridgeOptions_);
        // Events are posted from the bridge's thread one after the other, so the strand applies them in order.
        core.bridge->start(serviceType_,
                           [weak = std::weak_ptr<Core>(core_), strand = strand(), generation](bonjour::Event event) {
                               asio::post(strand, [weak, generation, event = std::move(event)]() mutable {
                                   auto core = weak.lock();
                                   // Example: start takes generation 1 and stop then makes it 2.
                                   // An event tagged 1 that is still queued returns here.
                                   if (!core || core->generation.load() != generation)
                                       return;
                                   // std::visit calls the apply overload matching the event's
                                   // alternative.
                                   std::visit([&](auto&& e) { core->apply(std::move(e)); }, std::move(event));
                               });
                           });
        co_return;
    });
}

asio::awaitable<void> ClassicBonjourScanner::stop() {
    // The bump happens at the call, before the serialized work runs. Events the bridge posted
    // earlier are therefore dropped, even if they reach the strand before the bridge is stopped.
    core_->generation.fetch_add(1);
    return serialized([this]() -> asio::awaitable<void> {
        core_->stopBridge();
        co_return;
    });
}

} // namespace nvr
