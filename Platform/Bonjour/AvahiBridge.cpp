// The bridge over the Avahi client library. Every Avahi object, the name table and the re-resolve timer
// belong to the threaded poll's thread: callbacks run there with the poll's lock held, and start and stop
// take that lock to reach them from outside.

#include "Platform/Bonjour/BonjourBridge.hpp"
#include "Platform/Bonjour/SocketAddressRecord.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/defs.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace platform::bonjour {

// Renders the map as a dictionary literal; {{"AvahiError", 5}} gives ["AvahiError": 5], and an
// empty map gives [:].
std::string formatErrorMap(const ErrorMap& error) {
    if (error.empty())
        return "[:]";
    std::string text = "[";
    for (std::size_t i = 0; i < error.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += "\"" + error[i].first + "\": " + std::to_string(error[i].second);
    }
    return text + "]";
}

namespace {

// Every failure event from this bridge carries the Avahi code under this single key.
ErrorMap avahiError(int code) {
    return {{"AvahiError", code}};
}

class AvahiBridge;

// One service name, however many interface and protocol instances carry it.
struct Service {
    // Callbacks get the Service as userdata and reach the bridge through this pointer.
    AvahiBridge* bridge = nullptr;
    std::string name;
    std::string type;   // as the first instance reported it
    std::string domain; // likewise
    // Each (interface, protocol, domain) the browser reported for the name; the name is dropped
    // only when this set empties.
    std::set<std::tuple<AvahiIfIndex, AvahiProtocol, std::string>> instances;
    // The resolver and its deadline are live together; endResolve frees both.
    AvahiServiceResolver* resolver = nullptr;
    AvahiTimeout* resolveDeadline = nullptr;
    AvahiRecordBrowser* txtBrowser = nullptr;
};

// Negative durations clamp to 0, so a -5 ms option makes the timer fire at once.
unsigned milliseconds(std::chrono::milliseconds duration) {
    return static_cast<unsigned>(std::max<std::chrono::milliseconds::rep>(duration.count(), 0));
}

class AvahiBridge final : public Bridge {
public:
    explicit AvahiBridge(const BridgeOptions& options) : options_(options) {}
    ~AvahiBridge() override { stop(); }

    void start(std::string serviceType, EventSink sink) override {
        if (poll_ != nullptr)
            throw std::logic_error("an Avahi bridge is started once");
        // Avahi takes the type without the root label's dot.
        if (!serviceType.empty() && serviceType.back() == '.')
            serviceType.pop_back();
        serviceType_ = std::move(serviceType);
        sink_ = std::move(sink);
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr || avahi_threaded_poll_start(poll_) < 0) {
            if (poll_ != nullptr)
                avahi_threaded_poll_free(poll_);
            // Leaving poll_ null means the bridge counts as not started, so start may be tried
            // again.
            poll_ = nullptr;
            emit(event::SearchFailed{avahiError(AVAHI_ERR_NO_MEMORY)});
            return;
        }
        // The poll thread is already running; the lock keeps its callbacks off these members while
        // they are set up.
        avahi_threaded_poll_lock(poll_);
        connect();
        timeval when{};
        avahi_elapse_time(&when, milliseconds(options_.reresolveInterval), 0);
        // onTick re-arms this same timeout, so one is made per start.
        tick_ = api()->timeout_new(api(), &when, &AvahiBridge::onTick, this);
        avahi_threaded_poll_unlock(poll_);
    }

    void stop() override {
        if (poll_ == nullptr)
            return;
        avahi_threaded_poll_lock(poll_);
        // With the sink cleared, nothing dropAll or a late callback does reaches the caller.
        sink_ = nullptr;
        dropAll(false);
        if (tick_ != nullptr)
            api()->timeout_free(tick_);
        tick_ = nullptr;
        avahi_threaded_poll_unlock(poll_);
        avahi_threaded_poll_stop(poll_);
        avahi_threaded_poll_free(poll_);
        // A second stop, such as the destructor's, returns at once.
        poll_ = nullptr;
    }

private:
    const AvahiPoll* api() const { return avahi_threaded_poll_get(poll_); }

    void emit(Event event) {
        if (!sink_)
            return;
        // Exceptions from the sink are swallowed here.
        try {
            sink_(std::move(event));
        } catch (...) {
            // Nothing may unwind into the library's C frames.
        }
    }

    // A client made with NO_FAIL waits for a daemon that is not (yet) there and reports RUNNING once it is.
    void connect() {
        int error = 0;
        // avahi_client_new may call onClientState before returning, and that handler must not
        // touch a client it cannot see yet; the flag makes it return, and browsing starts below
        // once the state can be read.
        connecting_ = true;
        AvahiClient* client = avahi_client_new(api(), AVAHI_CLIENT_NO_FAIL, &AvahiBridge::onClientState, this, &error);
        connecting_ = false;
        client_ = client;
        if (client == nullptr) {
            // No bus at all: said once here; the re-resolve tick tries again.
            emit(event::SearchFailed{avahiError(error)});
        } else if (browser_ == nullptr && isServerState(avahi_client_get_state(client))) {
            browse();
        }
    }

    static bool isServerState(AvahiClientState state) {
        return state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_RUNNING ||
               state == AVAHI_CLIENT_S_COLLISION;
    }

    void browse() {
        // One browser covers every interface and both protocols; on failure browser_ stays null,
        // so the next server-state callback tries again.
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, serviceType_.c_str(),
                                             nullptr, AvahiLookupFlags(0), &AvahiBridge::onBrowse, this);
        if (browser_ == nullptr)
            emit(event::SearchFailed{avahiError(avahi_client_errno(client_))});
    }

    // Frees every lookup and the client. With `report`, the failure that caused it is reported first and every
    // kept name is reported as removed, so that nothing stale stays listed.
    void dropAll(bool report, int error = 0) {
        if (report)
            emit(event::SearchFailed{avahiError(error)});
        // The map is moved out before the loop, so services_ is already empty while events go out;
        // clear() is still needed because a moved-from map's contents are unspecified.
        auto services = std::move(services_);
        services_.clear();
        for (auto& [name, service] : services) {
            release(*service);
            if (report)
                emit(event::Removed{name});
        }
        // Lookups are freed before the client that made them.
        if (browser_ != nullptr)
            avahi_service_browser_free(browser_);
        browser_ = nullptr;
        if (client_ != nullptr)
            avahi_client_free(client_);
        client_ = nullptr;
    }

    // The Service itself is freed by its unique_ptr in the map.
    void release(Service& service) {
        endResolve(service);
        if (service.txtBrowser != nullptr)
            avahi_record_browser_free(service.txtBrowser);
        service.txtBrowser = nullptr;
    }

    // Called on a result, on the deadline and on release, so whichever of result or deadline comes
    // first cancels the other.
    void endResolve(Service& service) {
        if (service.resolver != nullptr)
            avahi_service_resolver_free(service.resolver);
        service.resolver = nullptr;
        if (service.resolveDeadline != nullptr)
            api()->timeout_free(service.resolveDeadline);
        service.resolveDeadline = nullptr;
    }

    // One resolution per name at a time; a tick that finds one running leaves it alone.
    void resolve(Service& service) {
        // Without a client, as after the daemon left, the tick retries later.
        if (service.resolver != nullptr || client_ == nullptr)
            return;
        // The Service's address is the userdata; the unique_ptr keeps it fixed while the map
        // changes.
        service.resolver = avahi_service_resolver_new(
            client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, service.name.c_str(), service.type.c_str(),
            service.domain.c_str(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &AvahiBridge::onResolve, &service);
        if (service.resolver == nullptr) {
            emit(event::ResolveFailed{service.name, avahiError(avahi_client_errno(client_))});
            return;
        }
        timeval when{};
        avahi_elapse_time(&when, milliseconds(options_.resolveTimeout), 0);
        // If this fires before the resolver answers, onResolveDeadline reports a timeout.
        service.resolveDeadline = api()->timeout_new(api(), &when, &AvahiBridge::onResolveDeadline, &service);
    }

    void watchTxt(Service& service) {
        char fullName[AVAHI_DOMAIN_NAME_MAX];
        // A name too long to join gets no TXT watch; a failed browser creation also just leaves
        // txtBrowser null, unreported.
        if (avahi_service_name_join(fullName, sizeof fullName, service.name.c_str(), service.type.c_str(),
                                    service.domain.c_str()) < 0)
            return;
        service.txtBrowser =
            avahi_record_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, fullName, AVAHI_DNS_CLASS_IN,
                                     AVAHI_DNS_TYPE_TXT, AvahiLookupFlags(0), &AvahiBridge::onTxt, &service);
    }

    void found(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type, const char* domain) {
        // The first instance of a name creates the entry and sends Found, a resolution and a TXT
        // watch; one name seen over IPv4 and IPv6 gives two instances but one Found.
        auto [it, isNew] = services_.try_emplace(name);
        if (isNew) {
            it->second = std::make_unique<Service>();
            it->second->bridge = this;
            it->second->name = name;
            it->second->type = type;
            it->second->domain = domain;
        }
        Service& service = *it->second;
        service.instances.emplace(interface, protocol, domain);
        if (!isNew)
            return;
        emit(event::Found{service.name});
        resolve(service);
        watchTxt(service);
    }

    void removed(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* domain) {
        auto it = services_.find(name);
        if (it == services_.end())
            return;
        // Unknown names are ignored; Removed goes out only when the last instance goes.
        it->second->instances.erase({interface, protocol, domain});
        if (!it->second->instances.empty())
            return;
        // Lookups are freed before the Service they point at is erased.
        release(*it->second);
        services_.erase(it);
        emit(event::Removed{name});
    }

    static void onClientState(AvahiClient* client, AvahiClientState state, void* userdata) {
        auto* self = static_cast<AvahiBridge*>(userdata);
        if (self->connecting_) {
            // Inside avahi_client_new: the client is not ours to use or free until it returns.
            return;
        }
        if (isServerState(state)) {
            if (self->browser_ == nullptr)
                self->browse();
        } else if (state == AVAHI_CLIENT_FAILURE && client == self->client_) {
            const int error = avahi_client_errno(client);
            // After this client_ is null; for failures other than a disconnect, onTick calls
            // connect again.
            self->dropAll(true, error);
            // The daemon went away: wait for it to come back.
            if (error == AVAHI_ERR_DISCONNECTED)
                self->connect();
        }
    }

    static void onBrowse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent what,
                         const char* name, const char* type, const char* domain, AvahiLookupResultFlags,
                         void* userdata) {
        auto* self = static_cast<AvahiBridge*>(userdata);
        switch (what) {
        case AVAHI_BROWSER_NEW:
            self->found(interface, protocol, name, type, domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            self->removed(interface, protocol, name, domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            self->emit(event::SearchFailed{avahiError(avahi_client_errno(self->client_))});
            break;
        // These only mark the browser's progress, so there is nothing to report.
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    static void onResolve(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent what,
                          const char*, const char*, const char*, const char*, const AvahiAddress* address,
                          std::uint16_t port, AvahiStringList*, AvahiLookupResultFlags, void* userdata) {
        auto& service = *static_cast<Service*>(userdata);
        AvahiBridge& self = *service.bridge;
        // The error is read before endResolve, because client_ stays valid but the resolver does
        // not.
        const int error = what == AVAHI_RESOLVER_FAILURE ? avahi_client_errno(self.client_) : 0;
        // Freeing here lets the next tick start a fresh resolution for this name.
        self.endResolve(service);
        // A success without an address is reported as a failure with code 0.
        if (what == AVAHI_RESOLVER_FAILURE || address == nullptr) {
            self.emit(event::ResolveFailed{service.name, avahiError(error)});
            return;
        }
        std::vector<Bytes> records;
        // Protocols other than IPv4 and IPv6 produce an empty record list that is still sent as
        // Resolved.
        if (address->proto == AVAHI_PROTO_INET) {
            std::array<std::uint8_t, 4> bytes{};
            std::memcpy(bytes.data(), &address->data.ipv4.address, 4);
            records.push_back(socketAddressRecordIPv4(bytes, port));
        } else if (address->proto == AVAHI_PROTO_INET6) {
            std::array<std::uint8_t, 16> bytes{};
            std::memcpy(bytes.data(), address->data.ipv6.address, 16);
            // Tests for fe80::/10: bytes FE 80 give 0x80 after masking and match, FE C0 give 0xC0
            // and do not; only link-local addresses carry the interface index as scope id, others
            // 0.
            const bool linkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
            records.push_back(
                socketAddressRecordIPv6(bytes, port, linkLocal ? static_cast<std::uint32_t>(interface) : 0));
        }
        self.emit(event::Resolved{service.name, std::move(records)});
    }

    static void onResolveDeadline(AvahiTimeout*, void* userdata) {
        auto& service = *static_cast<Service*>(userdata);
        // The expired timeout is freed from inside its own callback through endResolve.
        service.bridge->endResolve(service);
        service.bridge->emit(event::ResolveFailed{service.name, avahiError(AVAHI_ERR_TIMEOUT)});
    }

    static void onTxt(AvahiRecordBrowser*, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent what, const char*,
                      std::uint16_t, std::uint16_t, const void* rdata, std::size_t size, AvahiLookupResultFlags,
                      void* userdata) {
        // Only newly seen TXT records are reported; removals are ignored, and the raw rdata goes
        // out as is.
        if (what != AVAHI_BROWSER_NEW)
            return;
        auto& service = *static_cast<Service*>(userdata);
        const auto* bytes = static_cast<const std::uint8_t*>(rdata);
        service.bridge->emit(event::TxtUpdated{service.name, Bytes(bytes, bytes + size)});
    }

    static void onTick(AvahiTimeout* timeout, void* userdata) {
        auto* self = static_cast<AvahiBridge*>(userdata);
        // A null client means the last connect or a failure left none, so each tick retries.
        if (self->client_ == nullptr)
            self->connect();
        // Names already resolving are skipped by resolve, so a slow lookup is not restarted.
        for (auto& [name, service] : self->services_)
            self->resolve(*service);
        timeval when{};
        avahi_elapse_time(&when, milliseconds(self->options_.reresolveInterval), 0);
        // The timeout is re-armed one interval ahead instead of being made again.
        self->api()->timeout_update(timeout, &when);
    }

    BridgeOptions options_;
    std::string serviceType_;
    EventSink sink_;
    AvahiThreadedPoll* poll_ = nullptr;
    // From here on: the poll thread's, or whoever holds its lock.
    AvahiClient* client_ = nullptr;
    bool connecting_ = false;
    AvahiServiceBrowser* browser_ = nullptr;
    AvahiTimeout* tick_ = nullptr;
    // unique_ptr keeps each Service at one address for the callbacks that hold it.
    std::map<std::string, std::unique_ptr<Service>> services_;
};

} // namespace

// The bridge comes back unstarted; start must be called before it reports anything.
std::unique_ptr<Bridge> makeAvahiBridge(const BridgeOptions& options) {
    return std::make_unique<AvahiBridge>(options);
}

BridgeFactory avahiBridgeFactory() {
    return [](const BridgeOptions& options) { return makeAvahiBridge(options); };
}

} // namespace platform::bonjour
