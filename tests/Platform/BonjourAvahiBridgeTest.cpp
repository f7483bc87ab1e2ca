// The Avahi bridge against a real avahi-daemon, event by event: what the scanners above it rely on.

#include "Platform/Bonjour/BonjourBridge.hpp"
#include "Platform/Bonjour/SocketAddressRecord.hpp"

#include "support/AvahiTestDaemon.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

namespace bonjour = platform::bonjour;
using testing_support::AvahiPublisher;
using testing_support::uniqueServiceName;
using namespace std::chrono_literals;

// The events of one bridge that concern one service name (plain search failures included).
class EventLog {
public:
    explicit EventLog(std::string name) : name_(std::move(name)) {}

    bonjour::Bridge::EventSink sink() {
        return [this](bonjour::Event event) {
            const bool mine = std::visit(
                [&](const auto& e) {
                    if constexpr (requires { e.name; })
                        return e.name == name_;
                    else
                        return true;
                },
                event);
            if (!mine)
                return;
            std::lock_guard guard(lock_);
            events_.push_back(std::move(event));
            changed_.notify_all();
        };
    }

    // Waits (30 s at most, a safety net) until `count` events of type E arrived; returns all events so far.
    template <class E> std::vector<bonjour::Event> waitFor(std::size_t count = 1) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 30s, [&] {
            return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [](const auto& e) {
                       return std::holds_alternative<E>(e);
                   })) >= count;
        });
        return events_;
    }

private:
    std::string name_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bonjour::Event> events_;
};

template <class E> std::vector<E> only(const std::vector<bonjour::Event>& events) {
    std::vector<E> result;
    for (const auto& e : events)
        if (auto* p = std::get_if<E>(&e))
            result.push_back(*p);
    return result;
}

class BonjourAvahiBridgeTest : public testing::Test {
protected:
    void SetUp() override { VT_REQUIRE_AVAHI_DAEMON(); }
};

TEST_F(BonjourAvahiBridgeTest, ReportsFoundResolvedTxtAndRemovedForAnEscapedInstanceName) {
    const auto name = uniqueServiceName("VT Bridge (a.b) \\ \"q\"");
    EventLog log(name);
    auto bridge = bonjour::makeAvahiBridge();
    bridge->start("_vtnvr._tcp.", log.sink());
    auto publisher = std::make_unique<AvahiPublisher>(name, "_vtnvr._tcp", 45126, std::vector<std::string>{"v=5.1"});

    log.waitFor<bonjour::event::Resolved>();
    auto events = log.waitFor<bonjour::event::TxtUpdated>();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), bonjour::Event(bonjour::event::Found{name})); // found comes before anything else
    EXPECT_EQ(only<bonjour::event::Found>(events).size(), 1u);
    const auto resolved = only<bonjour::event::Resolved>(events);
    ASSERT_EQ(resolved.at(0).addresses.size(), 1u);
    // The test daemon listens on loopback only; a daemon that was already running may also speak IPv6 there.
    const auto endpoint = bonjour::decodeSocketAddressRecord(resolved[0].addresses[0]);
    ASSERT_TRUE(endpoint);
    EXPECT_TRUE(*endpoint == (bonjour::SocketAddressEndpoint{"127.0.0.1", 45126}) ||
                *endpoint == (bonjour::SocketAddressEndpoint{"::1", 45126}))
        << endpoint->host << " port " << endpoint->port;
    const bonjour::Bytes record{5, 'v', '=', '5', '.', '1'};
    EXPECT_EQ(only<bonjour::event::TxtUpdated>(events).at(0).record, record);

    publisher->withdraw();
    events = log.waitFor<bonjour::event::Removed>();
    EXPECT_EQ(only<bonjour::event::Removed>(events).size(), 1u);
    bridge->stop();
}

TEST_F(BonjourAvahiBridgeTest, AResolutionThatDoesNotAnswerInTimeFailsWithAvahisTimeout) {
    const auto name = uniqueServiceName("VT No Address");
    EventLog log(name);
    bonjour::BridgeOptions options;
    options.resolveTimeout = 300ms;
    options.reresolveInterval = 600ms;
    auto bridge = bonjour::makeAvahiBridge(options);
    // The service points at a host that has no address record, so its resolution never completes.
    AvahiPublisher publisher(name, "_vtnvr._tcp", 45127,
                             {"-H", "vt-no-such-host-" + name.substr(name.size() - 8) + ".local"});
    bridge->start("_vtnvr._tcp.", log.sink());

    const auto events = log.waitFor<bonjour::event::ResolveFailed>(2); // the first try and the tick's retry
    const auto failures = only<bonjour::event::ResolveFailed>(events);
    ASSERT_GE(failures.size(), 2u);
    EXPECT_EQ(failures[0].error, (bonjour::ErrorMap{{"AvahiError", -15}}));
    EXPECT_TRUE(only<bonjour::event::Resolved>(events).empty());
    bridge->stop();
}

} // namespace
