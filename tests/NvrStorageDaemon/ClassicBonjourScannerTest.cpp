// The scanner against a scripted bridge: what each event does to the reported list, the logged warnings, and
// that nothing of a stopped bridge reaches the handler.

#include "NvrStorageDaemon/ClassicBonjourScanner.hpp"

#include "NvrLog/LogBuffer.hpp"
#include "Platform/Bonjour/SocketAddressRecord.hpp"
#include "support/AsyncTesting.hpp"
#include "support/ScriptedBonjourBridge.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

namespace {

using nvr::BonjourServiceResult;
using nvr::ClassicBonjourScanner;
using testing_support::ipv4Record;
using testing_support::ScriptedBonjour;
namespace bonjour = platform::bonjour;
using Results = std::vector<BonjourServiceResult>;

// A result as reported before resolution: no host and no port, only the TXT entries known so far.
BonjourServiceResult unresolved(std::string name, std::map<std::string, std::string> txt = {}) {
    return {std::move(name), std::move(txt), std::nullopt, std::nullopt};
}

// A result after resolution, carrying the host text and port the scanner decoded from an address
// record.
BonjourServiceResult resolved(std::string name, std::string host, std::int64_t port,
                              std::map<std::string, std::string> txt = {}) {
    return {std::move(name), std::move(txt), std::move(host), port};
}

// The scanner runs on an io_context that the test polls by hand, so scripted bridge events stay
// queued until settle() runs them. Every report is copied into reports in arrival order.
class ClassicBonjourScannerTest : public testing::Test {
protected:
    void start() {
        testing_support::runOn(io, scanner.start([this](const Results& results) {
            // Checked on every report: the handler must be called on the scanner's strand.
            EXPECT_TRUE(scanner.isOnStrand());
            reports.push_back(results);
        }));
    }
    void stop() { testing_support::runOn(io, scanner.stop()); }
    // Applies every event the bridge has posted so far.
    void settle() {
        // restart is needed because poll leaves the io_context stopped once it runs out of work,
        // and a later poll would then do nothing.
        io.restart();
        io.poll();
    }
    asio::io_context io;
    ScriptedBonjour script;
    ClassicBonjourScanner scanner{io.get_executor(), "_vtnvr._tcp.", script.factory()};
    std::vector<Results> reports;
};

TEST_F(ClassicBonjourScannerTest, StartMakesOneBridgeForTheTypeWithTheDefaultTimersAndReportsNothingYet) {
    EXPECT_EQ(script.bridgeCount(), 0u);
    start();
    ASSERT_EQ(script.bridgeCount(), 1u);
    EXPECT_TRUE(script.isRunning(0));
    EXPECT_EQ(script.serviceType(0), "_vtnvr._tcp.");
    // With no options given, the bridge re-resolves every 20 seconds and gives up on a resolution
    // after 10.
    EXPECT_EQ(script.options(0).reresolveInterval, std::chrono::seconds(20));
    EXPECT_EQ(script.options(0).resolveTimeout, std::chrono::seconds(10));
    settle();
    EXPECT_TRUE(reports.empty());
}

TEST_F(ClassicBonjourScannerTest, EachEventReportsTheWholeListBuiltFromNamesTxtAndEndpoints) {
    start();
    script.found("Office");
    script.txt("Office", {"id=abc", "v=5.1"});
    script.resolved("Office", {ipv4Record("192.168.1.20", 12543)});
    script.found("Attic");
    // A TXT record that comes before the name is known is kept and shows once it is.
    script.txt("Cellar", {"v=4"});
    script.found("Cellar");
    // Removing a name never seen still reports, unchanged.
    script.removed("Nowhere");
    script.removed("Attic");
    settle();
    const std::map<std::string, std::string> officeTxt{{"id", "abc"}, {"v", "5.1"}};
    // Each of the eight events yields one report holding the whole list sorted by name, so Attic
    // comes before Cellar and Office. The early Cellar TXT and the removal of Nowhere each repeat
    // the previous list unchanged.
    const std::vector<Results> expected{
        {unresolved("Office")},
        {unresolved("Office", officeTxt)},
        {resolved("Office", "192.168.1.20", 12543, officeTxt)},
        {unresolved("Attic"), resolved("Office", "192.168.1.20", 12543, officeTxt)},
        {unresolved("Attic"), resolved("Office", "192.168.1.20", 12543, officeTxt)},
        {unresolved("Attic"), unresolved("Cellar", {{"v", "4"}}), resolved("Office", "192.168.1.20", 12543, officeTxt)},
        {unresolved("Attic"), unresolved("Cellar", {{"v", "4"}}), resolved("Office", "192.168.1.20", 12543, officeTxt)},
        {unresolved("Cellar", {{"v", "4"}}), resolved("Office", "192.168.1.20", 12543, officeTxt)},
    };
    EXPECT_EQ(reports, expected);
}

TEST_F(ClassicBonjourScannerTest, ResolutionTakesTheFirstRecordThatDecodesAndReportsEvenWithoutAChange) {
    // A 16-byte record that the decoder rejects, placed before good records to show that decoding
    // moves on to the next record.
    std::vector<std::uint8_t> shortIpv6(16, 0);
    shortIpv6[0] = 16;
    shortIpv6[1] = 30;
    // Expected to be reported as "2001:db8::5" with port 8443.
    std::array<std::uint8_t, 16> v6{0x20, 0x01, 0x0d, 0xb8};
    v6[15] = 5;
    start();
    script.found("S");
    settle();
    reports.clear();

    // A resolution in which no record decodes, and one with no records at all, both leave the list
    // untouched and produce no report.
    script.resolved("S", {shortIpv6}); // nothing decodes: nothing happens
    script.resolved("S", {});
    settle();
    EXPECT_TRUE(reports.empty());

    script.resolved("S", {shortIpv6, ipv4Record("192.168.1.20", 12543)});
    script.resolved("S", {shortIpv6, ipv4Record("192.168.1.20", 12543)});
    script.resolved("S", {bonjour::socketAddressRecordIPv6(v6, 8443), ipv4Record("10.0.0.1", 1)});
    settle();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0], Results{resolved("S", "192.168.1.20", 12543)});
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], Results{resolved("S", "2001:db8::5", 8443)});
}

TEST_F(ClassicBonjourScannerTest, TxtKeepsUtf8EntriesAndReplacesTheWholeRecord) {
    start();
    script.found("S");
    // UTF-8 keys and values are kept, and "flag" without "=" becomes a key with an empty value.
    // The entry whose value is not valid UTF-8 is left out.
    script.txt("S", {"a=1", "bad=\xFF\xFE", "\xC3\xA9t\xC3\xA9=\xC3\xA9", "flag"});
    // A later TXT record replaces the whole map rather than merging, so the entries from the first
    // record vanish.
    script.txt("S", {"b=2"});
    settle();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1], Results{unresolved("S", {{"a", "1"}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9"}, {"flag", ""}})});
    EXPECT_EQ(reports[2], Results{unresolved("S", {{"b", "2"}})});
}

TEST_F(ClassicBonjourScannerTest, FailuresAreLoggedAsWarningsWithMaskedNamesAndReportNothing) {
    start();
    script.found("host.example.lan");
    settle();
    reports.clear();
    // The log buffer is shared by the whole process, so the test counts its lines first and then
    // looks only at the last two added.
    const auto before = nvr::LogBuffer::shared().recent().size();
    // Neither failure changes the list, so neither reports. The warning masks every label of the
    // host name but the last, giving "x.x.x.lan".
    script.deliver(bonjour::event::ResolveFailed{"host.example.lan", {{"AvahiError", -15}}});
    script.deliver(bonjour::event::SearchFailed{{{"AvahiError", -23}}});
    settle();
    EXPECT_TRUE(reports.empty());
    const auto lines = nvr::LogBuffer::shared().recent();
    ASSERT_GE(lines.size(), before + 2);
    const std::string& resolveLine = lines[lines.size() - 2];
    const std::string& searchLine = lines.back();
    EXPECT_EQ(resolveLine.rfind("[W] ", 0), 0u) << resolveLine;
    EXPECT_NE(resolveLine.find(" netService resolve failed name=x.x.x.lan error=[\"AvahiError\": -15] "
                               "\xE2\x80\x94 will retry on next re-resolve tick"),
              std::string::npos)
        << resolveLine;
    EXPECT_NE(searchLine.find(" netServiceBrowser browser didNotSearch error=[\"AvahiError\": -23]"), std::string::npos)
        << searchLine;
}

TEST_F(ClassicBonjourScannerTest, EventsAreAppliedInTheOrderTheBridgeProducedThem) {
    start();
    // A burst, applied only after all of it was posted.
    for (int i = 0; i < 50; ++i) {
        script.found("A");
        script.removed("A");
    }
    script.found("A");
    script.found("B");
    script.removed("B");
    settle();
    // The loop's 100 events plus the three after it give 103 reports. After each found and removed
    // pair the list is empty again.
    ASSERT_EQ(reports.size(), 103u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(reports[2 * i], Results{unresolved("A")});
        EXPECT_EQ(reports[2 * i + 1], Results{});
    }
    EXPECT_EQ(reports.back(), Results{unresolved("A")});
}

TEST_F(ClassicBonjourScannerTest, StopForgetsEverythingAndDropsEventsStillQueued) {
    start();
    script.found("A");
    script.resolved("A", {ipv4Record("127.0.0.1", 80)});
    settle();
    reports.clear();

    // This event is already posted to the io_context but not yet applied.
    script.found("Queued");         // posted, not yet applied...
    auto stopping = scanner.stop(); // ...when stop is called
    // Stop must drop the queued event, so running it applies nothing and reports stays empty.
    testing_support::runOn(io, std::move(stopping));
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(script.isRunning(0));
    // found returns false here, showing that the stopped bridge delivered nothing.
    EXPECT_FALSE(script.found("Late")); // a stopped bridge delivers nothing

    // Started again: a new bridge, nothing known, the new handler.
    std::vector<Results> second;
    // A fresh start builds a second bridge with an empty list, and its reports reach only the new
    // handler.
    testing_support::runOn(io, scanner.start([&](const Results& results) { second.push_back(results); }));
    ASSERT_EQ(script.bridgeCount(), 2u);
    script.found("B");
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(second, std::vector<Results>{{unresolved("B")}});
}

TEST_F(ClassicBonjourScannerTest, StartOnARunningScannerStopsTheOldBridgeFirst) {
    start();
    script.found("Old");
    settle();
    // Starting again without stop first stops bridge 0 and starts bridge 1. "Old" is forgotten, so
    // the next report holds only "New".
    start();
    ASSERT_EQ(script.bridgeCount(), 2u);
    EXPECT_FALSE(script.isRunning(0));
    EXPECT_TRUE(script.isRunning(1));
    reports.clear();
    script.found("New");
    settle();
    EXPECT_EQ(reports, std::vector<Results>{{unresolved("New")}});
}

// The event is queued before the scanner is destroyed, and polling afterwards must not call the
// handler for it.
TEST(ClassicBonjourScannerLifetimeTest, DestroyingARunningScannerStopsItsBridgeAndDropsQueuedEvents) {
    asio::io_context io;
    ScriptedBonjour script;
    int calls = 0;
    {
        ClassicBonjourScanner scanner(io.get_executor(), "_vtnvr._tcp.", script.factory());
        testing_support::runOn(io, scanner.start([&](const Results&) { ++calls; }));
        script.found("Queued");
    }
    EXPECT_FALSE(script.isRunning(0));
    io.restart();
    io.poll();
    EXPECT_EQ(calls, 0);
}

} // namespace
