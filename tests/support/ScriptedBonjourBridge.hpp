#pragma once

// A Bonjour bridge driven event by event: the test says what the platform reports, and sees what the scanner
// asked of its bridges.

#include "Platform/Bonjour/BonjourBridge.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class ScriptedBonjour {
public:
    ScriptedBonjour();

    // Makes bridges that belong to this script.
    platform::bonjour::BridgeFactory factory();

    // Every bridge made so far, oldest first.
    std::size_t bridgeCount() const;
    bool isRunning(std::size_t index) const;
    std::string serviceType(std::size_t index) const;
    platform::bonjour::BridgeOptions options(std::size_t index) const;

    // Hands one event to the newest bridge's sink, on the calling thread, as the platform's thread would.
    // Returns false, delivering nothing, when that bridge is not running.
    bool deliver(platform::bonjour::Event event);

    // Shorthands.
    bool found(const std::string& name);
    bool removed(const std::string& name);
    bool resolved(const std::string& name, std::vector<platform::bonjour::Bytes> addresses);
    bool txt(const std::string& name, const std::vector<std::string>& strings); // each string length-prefixed

    struct State; // shared with the bridges it makes

private:
    std::shared_ptr<State> state_;
};

// An IPv4 socket address record for "a.b.c.d" and a port.
platform::bonjour::Bytes ipv4Record(const std::string& dotted, std::uint16_t port);

} // namespace testing_support
