// The discovery list over a scripted bridge: the records made from raw results, the host names, the order.

#include "NvrStorageDaemon/StorageBonjourScanner.hpp"

#include "NvrLog/LogBuffer.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ScriptedBonjourBridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace {

using nvr::DiscoveredStorageDaemon;
using nvr::StorageBonjourScanner;
using testing_support::ipv4Record;
using testing_support::ScriptedBonjour;
using Daemons = std::vector<DiscoveredStorageDaemon>;

// SetUp starts the scanner with a handler that keeps every published list and checks that it is
// called on the scanner's strand.
class StorageBonjourScannerTest : public testing::Test {
protected:
    void SetUp() override {
        testing_support::runOn(io, scanner.start([this](const Daemons& daemons) {
            EXPECT_TRUE(scanner.isOnStrand());
            lists.push_back(daemons);
        }));
    }
    void settle() {
        // restart is needed because the previous run or poll returned once it ran out of work;
        // poll then runs every ready handler without blocking.
        io.restart();
        io.poll();
    }
    // Found, TXT and resolved for one service; the last list published afterwards.
    Daemons announce(const std::string& name, std::vector<std::string> txt, std::string host = "192.168.1.20",
                     std::uint16_t port = 12543) {
        script.found(name);
        // No TXT event is sent for an empty list, so the no-TXT case really has no TXT record.
        if (!txt.empty())
            script.txt(name, txt);
        script.resolved(name, {ipv4Record(host, port)});
        settle();
        // The newest list after these events, or an empty one if nothing was published.
        return lists.empty() ? Daemons{} : lists.back();
    }

    asio::io_context io;
    ScriptedBonjour script;
    // Declared after io and script, so both exist when the scanner is built from their executor
    // and factory.
    StorageBonjourScanner scanner{io.get_executor(), script.factory()};
    std::vector<Daemons> lists;
};

TEST_F(StorageBonjourScannerTest, AResolvedDaemonBecomesAFullRecord) {
    // The first bridge the scanner made browses this service type.
    EXPECT_EQ(script.serviceType(0), "_vtnvr._tcp.");
    // A 32-digit id without dashes parses as the UUID. The host is a slug of the service name, and
    // the address comes from the resolved record.
    const auto daemons = announce("Storage Server (Office-Mac)", {"id=0123456789ABCDEF0123456789ABCDEF", "v=5.1"});
    const DiscoveredStorageDaemon expected{platform::Uuid::parse("01234567-89AB-CDEF-0123-456789ABCDEF"),
                                           "Storage Server (Office-Mac)",
                                           "Storage Server (Office-Mac)",
                                           "storage-server-office-mac.local",
                                           12543,
                                           "5.1",
                                           "192.168.1.20"};
    EXPECT_EQ(daemons, Daemons{expected});
    // id() is the service name, not the daemon UUID.
    EXPECT_EQ(daemons.at(0).id(), "Storage Server (Office-Mac)");
}

TEST_F(StorageBonjourScannerTest, DaemonIdAndVersionComeFromTxt) {
    const auto office = platform::Uuid::parse("01234567-89ab-cdef-0123-456789abcdef");
    struct Case {
        const char* name;
        std::vector<std::string> txt;
        std::optional<platform::Uuid> daemonId;
        std::optional<std::string> version;
    };
    // Dashed and dashless ids parse, while a braced or unreadable id gives no id; an empty v=
    // gives an empty version, not none.
    const Case cases[] = {
        {"dashed id", {"id=01234567-89ab-cdef-0123-456789abcdef", "v=5.1"}, office, "5.1"},
        {"dashless id", {"id=0123456789abcdef0123456789abcdef"}, office, std::nullopt},
        {"unreadable id", {"id=xyz", "v="}, std::nullopt, ""},
        {"braced id", {"id={01234567-89ab-cdef-0123-456789abcdef}"}, std::nullopt, std::nullopt},
        {"no txt", {}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto daemons = announce(c.name, c.txt);
        // Every announce goes to the same scanner, so earlier cases stay in the list; each case is
        // found by its service name.
        auto it = std::find_if(daemons.begin(), daemons.end(), [&](const auto& d) { return d.serviceName == c.name; });
        ASSERT_NE(it, daemons.end());
        EXPECT_EQ(it->daemonId, c.daemonId);
        EXPECT_EQ(it->version, c.version);
    }
}

TEST_F(StorageBonjourScannerTest, UnresolvedServicesAreLeftOutWithAWarningEachTime) {
    script.found("nas.example.lan");
    script.txt("nas.example.lan", {"v=1"});
    settle();
    // One list per event (found, then TXT), and both are empty because the service never resolved.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0].empty());
    EXPECT_TRUE(lists[1].empty());
    const auto lines = nvr::LogBuffer::shared().recent();
    ASSERT_GE(lines.size(), 2u);
    // The last two log lines, one per published list, must be warnings about the missing port.
    for (std::size_t i = lines.size() - 2; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("[W] ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i].find(" publish resolvedPort nil host=x.x.x.lan"), std::string::npos) << lines[i];
    }
}

TEST_F(StorageBonjourScannerTest, HostNamesAreSlugsOfTheServiceName) {
    // Names are lower-cased, each run of other characters becomes one dash, and leading and
    // trailing dashes are dropped before ".local". Letters and numbers of any script stay; an
    // emoji is neither.
    const std::pair<std::string, std::string> cases[] = {
        {"Storage Server (Office-Mac)", "storage-server-office-mac.local"},
        {"--Cam  Room--", "cam-room.local"},
        {"B\xC3\xBCro Mac", "b\xC3\xBCro-mac.local"},   // precomposed ü
        {"Bu\xCC\x88ro Mac", "bu\xCC\x88ro-mac.local"}, // u + combining diaeresis keeps its mark
        {"(-)", ".local"},
        {"", ".local"},
        {"Room\xC2\xB2 #2", "room\xC2\xB2-2.local"}, // a superscript two is a number
        {"\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1", "\xCE\xB1\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1.local"}, // Greek
        {"Cam\xF0\x9F\x93\xB7"
         "Desk",
         "cam-desk.local"}, // an emoji is neither
        {"a.b_c", "a-b-c.local"},
        // Unicode lower-casing is the full mapping: İ keeps its dot, a word's last sigma takes its final form.
        {"\u0130stanbul", "i\u0307stanbul.local"},
        {"\u039F\u0394\u039F\u03A3 Mac", "\u03BF\u03B4\u03BF\u03C2-mac.local"},
    };
    for (const auto& [name, host] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(StorageBonjourScanner::hostFromServiceName(name), host);
    }
}

TEST_F(StorageBonjourScannerTest, ListsAreSortedByCanonicalScalarOrderAndEmptyListsArePublished) {
    announce("beta", {});
    announce("alpha", {});
    announce("Alpha", {});
    announce("Zeta", {});
    announce("\xC3\xA9t\xC3\xA9", {}); // precomposed é sorts after z
    auto names = [](const Daemons& daemons) {
        std::vector<std::string> result;
        for (const auto& d : daemons)
            result.push_back(d.friendlyName);
        return result;
    };
    // Ordered by code point: capitals come before lower case, and é comes after every ASCII
    // letter, whatever the order of announcing.
    EXPECT_EQ(names(lists.back()), (std::vector<std::string>{"Alpha", "Zeta", "alpha", "beta", "\xC3\xA9t\xC3\xA9"}));
    for (const auto* name : {"beta", "alpha", "Alpha", "Zeta", "\xC3\xA9t\xC3\xA9"})
        script.removed(name);
    settle();
    // An empty list is still published once every daemon is removed.
    EXPECT_EQ(lists.back(), Daemons{});
}

TEST_F(StorageBonjourScannerTest, ABurstOfEventsEndsInTheNewestList) {
    for (int i = 0; i < 20; ++i) {
        script.found("A");
        script.resolved("A", {ipv4Record("127.0.0.1", static_cast<std::uint16_t>(1000 + i))});
        script.removed("A");
    }
    script.found("A");
    script.resolved("A", {ipv4Record("127.0.0.1", 2000)});
    settle();
    // Every event publishes its own list: 20 rounds of three events plus two more make 62.
    ASSERT_EQ(lists.size(), 62u);
    ASSERT_EQ(lists.back().size(), 1u);
    EXPECT_EQ(lists.back()[0].port, 2000);
    // Third from last is the list published after the loop's final removal, before the last found
    // and resolved events.
    EXPECT_EQ(lists[lists.size() - 3], Daemons{}); // the last removal
}

TEST_F(StorageBonjourScannerTest, StopKeepsTheHandlerAndAStartedAgainScannerBrowsesAnew) {
    announce("A", {});
    // stop halts the first bridge.
    testing_support::runOn(io, scanner.stop());
    EXPECT_FALSE(script.isRunning(0));
    const auto published = lists.size();
    Daemons latest;
    testing_support::runOn(io, scanner.start([&](const Daemons& daemons) { latest = daemons; }));
    // Starting again builds a second bridge rather than reusing the first.
    ASSERT_EQ(script.bridgeCount(), 2u);
    announce("B", {});
    // The new handler took over: the fixture's list stopped growing, while the new handler
    // received B.
    EXPECT_EQ(lists.size(), published); // the first handler was replaced
    ASSERT_EQ(latest.size(), 1u);
    EXPECT_EQ(latest[0].serviceName, "B");
}

} // namespace
