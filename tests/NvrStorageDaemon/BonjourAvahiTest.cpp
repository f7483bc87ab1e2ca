// The scanners over the Avahi bridge against a real avahi-daemon: services published with avahi-publish are
// found, resolved, read and withdrawn. Test programs share one daemon, so each test publishes under names of
// its own and looks only at those.

#include "NvrStorageDaemon/ClassicBonjourScanner.hpp"
#include "NvrStorageDaemon/StorageBonjourScanner.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "support/AsyncTesting.hpp"
#include "support/AvahiTestDaemon.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

using nvr::BonjourServiceResult;
using testing_support::AvahiPublisher;
using testing_support::uniqueServiceName;
using namespace std::chrono_literals;

constexpr const char* kType = "_vtnvr._tcp";
// Only a safety net: on a working daemon every step takes milliseconds.
constexpr auto kDeadline = 30s;

// Collects what a handler receives on the scanner's strand, for a test thread to wait on.
template <class List> class Reports {
public:
    void add(const List& list) {
        std::lock_guard guard(lock_);
        lists_.push_back(list);
        changed_.notify_all();
    }
    // Waits until `predicate` holds for some list received so far; returns how many lists it held for.
    template <class Predicate> std::size_t waitFor(Predicate predicate, std::size_t atLeast = 1) {
        std::unique_lock guard(lock_);
        std::size_t matches = 0;
        changed_.wait_for(guard, kDeadline, [&] {
            matches = std::count_if(lists_.begin(), lists_.end(), predicate);
            return matches >= atLeast;
        });
        return matches;
    }
    std::size_t count() {
        std::lock_guard guard(lock_);
        return lists_.size();
    }
    // The first list received (from the `from`th on) for which `predicate` holds, waiting for it.
    template <class Predicate> std::optional<List> firstMatching(Predicate predicate, std::size_t from = 0) {
        std::unique_lock guard(lock_);
        std::optional<List> match;
        changed_.wait_for(guard, kDeadline, [&] {
            if (from >= lists_.size())
                return false;
            auto it = std::find_if(lists_.begin() + static_cast<std::ptrdiff_t>(from), lists_.end(), predicate);
            if (it != lists_.end())
                match = *it;
            return match.has_value();
        });
        return match;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<List> lists_;
};

const BonjourServiceResult* entry(const std::vector<BonjourServiceResult>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.serviceName == name; });
    return it == list.end() ? nullptr : &*it;
}

// The daemon the test scripts start resolves loopback services to 127.0.0.1 only; one that was already running
// may also publish ::1 for this host, and a resolution then answers with whichever record comes first.
bool isLoopback(const std::optional<std::string>& host) { return host == "127.0.0.1" || host == "::1"; }

std::string hex32() {
    auto text = platform::Uuid::random().string();
    std::erase(text, '-');
    return text;
}

class BonjourAvahiTest : public testing::Test {
protected:
    void SetUp() override { VT_REQUIRE_AVAHI_DAEMON(); }

    platform::EventLoopGroup loop{2};
};

TEST_F(BonjourAvahiTest, APublishedServiceIsFoundResolvedReadAndWithdrawn) {
    const auto name = uniqueServiceName("VT Scanner (Office-Mac)");
    const auto id = hex32();
    nvr::ClassicBonjourScanner scanner(loop.executor(), "_vtnvr._tcp.");
    Reports<std::vector<BonjourServiceResult>> reports;
    testing_support::runOn(loop, scanner.start([&](const auto& list) { reports.add(list); }));

    auto publisher =
        std::make_unique<AvahiPublisher>(name, kType, 45123, std::vector<std::string>{"id=" + id, "v=5.1"});
    const auto complete = [&](const auto& list) {
        const auto* r = entry(list, name);
        return r && isLoopback(r->resolvedHost) && r->resolvedPort == 45123 && r->txt.count("id") &&
               r->txt.count("v");
    };
    const auto list = reports.firstMatching(complete);
    ASSERT_TRUE(list) << "never resolved with its TXT record";
    const auto* found = entry(*list, name);
    EXPECT_EQ(found->txt, (std::map<std::string, std::string>{{"id", id}, {"v", "5.1"}}));

    const auto before = reports.count();
    publisher->withdraw();
    EXPECT_TRUE(reports.firstMatching([&](const auto& l) { return entry(l, name) == nullptr; }, before))
        << "still listed after the service was withdrawn";
    testing_support::runOn(loop, scanner.stop());
}

TEST_F(BonjourAvahiTest, AShortReresolveIntervalRepeatsTheReport) {
    const auto name = uniqueServiceName("VT Repeat");
    platform::bonjour::BridgeOptions options;
    options.reresolveInterval = 200ms;
    nvr::ClassicBonjourScanner scanner(loop.executor(), "_vtnvr._tcp.", platform::bonjour::avahiBridgeFactory(),
                                       options);
    Reports<std::vector<BonjourServiceResult>> reports;
    AvahiPublisher publisher(name, kType, 45124, {"v=1"});
    testing_support::runOn(loop, scanner.start([&](const auto& list) { reports.add(list); }));
    const auto resolvedHere = [&](const auto& list) {
        const auto* r = entry(list, name);
        return r && r->resolvedPort == 45124;
    };
    EXPECT_GE(reports.waitFor(resolvedHere, 4), 4u);
    testing_support::runOn(loop, scanner.stop());
}

TEST_F(BonjourAvahiTest, TheDiscoveryListYieldsTheFullRecord) {
    const auto name = uniqueServiceName("VT Storage (Büro Mac)");
    const auto id = hex32();
    nvr::StorageBonjourScanner scanner(loop.executor());
    Reports<std::vector<nvr::DiscoveredStorageDaemon>> reports;
    testing_support::runOn(loop, scanner.start([&](const auto& list) { reports.add(list); }));
    AvahiPublisher publisher(name, kType, 45125, {"id=" + id, "v=5.1"});

    const auto mine = [&](const std::vector<nvr::DiscoveredStorageDaemon>& list) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.serviceName == name; });
        return it != list.end() && it->daemonId && it->version ? &*it : nullptr;
    };
    const auto list = reports.firstMatching([&](const auto& l) { return mine(l) != nullptr; });
    ASSERT_TRUE(list) << "never listed with its id and version";
    const auto* daemon = mine(*list);
    const nvr::DiscoveredStorageDaemon expected{platform::Uuid::fromDashlessHex(id),
                                                name,
                                                name,
                                                nvr::StorageBonjourScanner::hostFromServiceName(name),
                                                45125,
                                                "5.1",
                                                daemon->resolvedIP};
    EXPECT_EQ(*daemon, expected);
    EXPECT_TRUE(isLoopback(daemon->resolvedIP)) << daemon->resolvedIP.value_or("no address");
    EXPECT_EQ(daemon->host.rfind("vt-storage-b\xC3\xBCro-mac-", 0), 0u) << daemon->host;
    testing_support::runOn(loop, scanner.stop());
}

} // namespace
