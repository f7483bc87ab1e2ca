/*
 * Wraps a ClassicBonjourScanner and turns each list of results it reports into a sorted list of
 * Storage Server daemons for the handler given to start. start first stores the handler on this
 * object's strand, then starts the inner scanner. The inner scanner's callback numbers each list
 * on its own strand and posts it to this object's strand, where any list older than the last
 * published one is dropped and Core::publish builds and sorts the entries. The callbacks hold Core
 * only weakly, so lists that arrive after the scanner is gone are ignored.
 */
#include "NvrStorageDaemon/StorageBonjourScanner.hpp"

#include "NvrLog/Redaction.hpp"
#include "Platform/Text/Unicode.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

namespace nvr {

// Held through a shared_ptr so the posted callbacks can keep weak references to it; once the
// scanner is destroyed, their lock fails and the list is discarded.
struct StorageBonjourScanner::Core {
    explicit Core(Logger log) : logger(std::move(log)) {}

    Logger logger;
    std::optional<UpdateHandler> onUpdate; // the strand's only
    // Lists are numbered on the inner scanner's strand as it reports them; a list older than the last
    // published one is dropped, so a stale list never replaces a newer one.
    std::uint64_t reported = 0;  // the inner scanner's strand only
    std::uint64_t published = 0; // this object's strand only

    // Results without a resolved port are logged and skipped. A missing or unreadable TXT "id"
    // still lists the daemon, without an id. The service name fills two fields, one of them the
    // friendly name used for sorting.
    void publish(const std::vector<BonjourServiceResult>& results) {
        std::vector<DiscoveredStorageDaemon> daemons;
        daemons.reserve(results.size());
        for (const auto& result : results) {
            const auto masked = maskedForLogging(result.serviceName);
            if (!result.resolvedPort) {
                logger.w("resolvedPort nil host=" + masked, __FILE__, "publish", __LINE__);
                continue;
            }
            std::optional<platform::Uuid> daemonId;
            if (auto id = result.txt.find("id"); id != result.txt.end()) {
                daemonId = daemonIdFromText(id->second);
            } else {
                logger.t(
                    "Bonjour result has no TXT 'id' key \xE2\x80\x94 daemon UUID disambiguation unavailable host=" +
                    masked);
            }
            std::optional<std::string> version;
            if (auto v = result.txt.find("v"); v != result.txt.end())
                version = v->second;
            daemons.push_back({daemonId, result.serviceName, result.serviceName,
                               hostFromServiceName(result.serviceName), *result.resolvedPort, std::move(version),
                               result.resolvedHost});
        }
        // The entries are built, and their warnings logged, even when no handler is set; an unset
        // or empty handler stops here.
        if (!onUpdate || !*onUpdate)
            return;
        // Stable, so daemons whose names compare equal keep the order the inner scanner reported
        // them in.
        std::stable_sort(daemons.begin(), daemons.end(), [](const auto& a, const auto& b) {
            return platform::compareCanonical(a.friendlyName, b.friendlyName) < 0;
        });
        (*onUpdate)(daemons);
    }
};

StorageBonjourScanner::StorageBonjourScanner(const asio::any_io_executor& executor,
                                             platform::bonjour::BridgeFactory bridgeFactory,
                                             platform::bonjour::BridgeOptions bridgeOptions)
    : SerializedObject(executor), core_(std::make_shared<Core>(Logger::pellucam("StorageBonjourScanner"))),
      scanner_(executor, std::string(serviceType), std::move(bridgeFactory), bridgeOptions) {}

asio::awaitable<void> StorageBonjourScanner::start(UpdateHandler updateHandler) {
    // The handler is stored on this object's strand before the inner scanner starts, so every list
    // it posts finds the handler already set.
    co_await serialized([this, handler = std::move(updateHandler)]() mutable -> asio::awaitable<void> {
        core_->onUpdate = std::move(handler);
        co_return;
    });
    co_await scanner_.start(
        [weak = std::weak_ptr<Core>(core_), strand = strand()](const std::vector<BonjourServiceResult>& results) {
            auto core = weak.lock();
            if (!core)
                return;
            // For example, if list 3 reaches this strand after list 4 has been published, 3 is not
            // above 4 and is dropped.
            const std::uint64_t number = ++core->reported;
            asio::post(strand, [weak, number, results]() {
                auto core = weak.lock();
                if (!core || number <= core->published)
                    return;
                core->published = number;
                core->publish(results);
            });
        });
}

asio::awaitable<void> StorageBonjourScanner::stop() {
    return scanner_.stop();
}

std::string StorageBonjourScanner::hostFromServiceName(std::string_view serviceName) {
    const std::string lowered = platform::toLower(serviceName);
    std::string slug;
    slug.reserve(lowered.size() + 6);
    // Whole characters, not scalars: a letter keeps its combining marks ("u" + U+0308 stays "ü").
    for (auto character : platform::graphemeClusters(lowered)) {
        const auto scalars = platform::decodeUtf8(character);
        // Only the first scalar of a cluster decides. For "Cam #2": "c", "a" and "m" are kept, the
        // space adds "-", "#" adds nothing because the slug already ends in "-", and "2" is kept,
        // giving "cam-2".
        if (!scalars.empty() && (platform::isLetter(scalars.front()) || platform::isNumber(scalars.front()))) {
            slug.append(character);
        } else if (slug.empty() || slug.back() != '-') {
            slug.push_back('-');
        }
    }
    const auto first = slug.find_first_not_of('-');
    // A name with no letter or number yields the bare ".local".
    if (first == std::string::npos)
        return ".local";
    const auto last = slug.find_last_not_of('-');
    return slug.substr(first, last - first + 1) + ".local";
}

std::optional<platform::Uuid> StorageBonjourScanner::daemonIdFromText(std::string_view text) {
    // Returns nothing when the text is in neither form.
    if (auto uuid = platform::Uuid::parse(text))
        return uuid;
    return platform::Uuid::fromDashlessHex(text);
}

} // namespace nvr
