/*
 * Fakes the Bonjour platform layer for scanner tests. Each bridge the factory makes adds a record
 * to one shared, locked list, and the bridge writes its service type, sink and running flag into
 * that record on start and clears them on stop. The test reads the records by index in creation
 * order and pushes events through deliver, which reaches only the newest bridge.
 */
#include "support/ScriptedBonjourBridge.hpp"

#include "Platform/Bonjour/SocketAddressRecord.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace testing_support {

namespace bonjour = platform::bonjour;

// Both the list and the bridge hold each record by shared pointer, so a destroyed bridge's record
// can still be read by index.
struct ScriptedBonjour::State {
    struct Record {
        bonjour::BridgeOptions options;
        std::string serviceType;
        bonjour::Bridge::EventSink sink;
        bool running = false;
    };
    // Mutable so the const query methods can lock it.
    mutable std::mutex lock;
    std::vector<std::shared_ptr<Record>> bridges;
};

namespace {

class ScriptedBridge final : public bonjour::Bridge {
public:
    ScriptedBridge(std::shared_ptr<ScriptedBonjour::State> state,
                   std::shared_ptr<ScriptedBonjour::State::Record> record)
        : state_(std::move(state)), record_(std::move(record)) {}
    // Stopping on destruction means a bridge the scanner drops no longer counts as running, and
    // its sink is released.
    ~ScriptedBridge() override { stop(); }

    void start(std::string serviceType, EventSink sink) override;
    void stop() override;

private:
    std::shared_ptr<ScriptedBonjour::State> state_;
    std::shared_ptr<ScriptedBonjour::State::Record> record_;
};

} // namespace

ScriptedBonjour::ScriptedBonjour() : state_(std::make_shared<State>()) {}

bonjour::BridgeFactory ScriptedBonjour::factory() {
    return [state = state_](const bonjour::BridgeOptions& options) -> std::unique_ptr<bonjour::Bridge> {
        // The record is registered when the bridge is made, before start, so bridgeCount also
        // counts bridges that were never started.
        auto record = std::make_shared<State::Record>();
        record->options = options;
        {
            std::lock_guard guard(state->lock);
            state->bridges.push_back(record);
        }
        return std::make_unique<ScriptedBridge>(state, record);
    };
}

void ScriptedBridge::start(std::string serviceType, EventSink sink) {
    auto* record = record_.get();
    std::lock_guard guard(state_->lock);
    record->serviceType = std::move(serviceType);
    record->sink = std::move(sink);
    record->running = true;
}

void ScriptedBridge::stop() {
    auto* record = record_.get();
    // deliver() holds the lock while it calls the sink, so once this returns the sink is not called again.
    std::lock_guard guard(state_->lock);
    record->running = false;
    record->sink = nullptr;
}

std::size_t ScriptedBonjour::bridgeCount() const {
    std::lock_guard guard(state_->lock);
    return state_->bridges.size();
}

bool ScriptedBonjour::isRunning(std::size_t index) const {
    std::lock_guard guard(state_->lock);
    // at throws std::out_of_range for an index past the bridges made so far.
    return state_->bridges.at(index)->running;
}

std::string ScriptedBonjour::serviceType(std::size_t index) const {
    std::lock_guard guard(state_->lock);
    return state_->bridges.at(index)->serviceType;
}

bonjour::BridgeOptions ScriptedBonjour::options(std::size_t index) const {
    std::lock_guard guard(state_->lock);
    return state_->bridges.at(index)->options;
}

bool ScriptedBonjour::deliver(bonjour::Event event) {
    std::lock_guard guard(state_->lock);
    // Only the newest bridge is tried; an older bridge that is still running never receives
    // events.
    if (state_->bridges.empty() || !state_->bridges.back()->running)
        return false;
    // The sink runs with the lock held, so it must not call back into this script or stop its
    // bridge, because std::mutex is not recursive.
    state_->bridges.back()->sink(std::move(event));
    return true;
}

bool ScriptedBonjour::found(const std::string& name) {
    return deliver(bonjour::event::Found{name});
}

bool ScriptedBonjour::removed(const std::string& name) {
    return deliver(bonjour::event::Removed{name});
}

bool ScriptedBonjour::resolved(const std::string& name, std::vector<bonjour::Bytes> addresses) {
    return deliver(bonjour::event::Resolved{name, std::move(addresses)});
}

bool ScriptedBonjour::txt(const std::string& name, const std::vector<std::string>& strings) {
    bonjour::Bytes record;
    for (const auto& s : strings) {
        // Each string gets one length byte, so 255 is the longest length it can state.
        if (s.size() > 255)
            throw std::invalid_argument("a TXT string holds at most 255 bytes");
        // For {"a=1", "b"} the record is 3,'a','=','1',1,'b'; an empty list gives an empty record.
        record.push_back(static_cast<std::uint8_t>(s.size()));
        record.insert(record.end(), s.begin(), s.end());
    }
    return deliver(bonjour::event::TxtUpdated{name, std::move(record)});
}

bonjour::Bytes ipv4Record(const std::string& dotted, std::uint16_t port) {
    std::array<std::uint8_t, 4> address{};
    // inet_pton returns 1 only for a valid dotted quad, and it writes the four bytes in network
    // order.
    if (::inet_pton(AF_INET, dotted.c_str(), address.data()) != 1)
        throw std::invalid_argument("not an IPv4 address: " + dotted);
    return bonjour::socketAddressRecordIPv4(address, port);
}

} // namespace testing_support
