#include "NvrStorageDaemon/StorageServerDescriptor.hpp"

#include "NvrLog/LogBuffer.hpp"

#include <gtest/gtest.h>

using nvr::ConnectionBundle;
using nvr::StorageServerDescriptor;

namespace {

constexpr const char* kUUID = "6B1F3A7E-2C4D-4E5F-8A9B-0C1D2E3F4A5B";
constexpr const char* kOtherUUID = "0c9e8d7f-1a2b-4c3d-9e8f-7a6b5c4d3e2f";

ConnectionBundle bundle(std::string uuid, std::vector<std::string> addresses, std::int64_t port = 12600,
                        std::string daemonName = "Daemon", std::optional<std::string> owner = std::nullopt) {
    return {std::move(uuid), std::move(daemonName), std::nullopt, std::move(addresses), port, std::move(owner)};
}

// The warning lines this test added to the process-wide buffer, as "<function> <message>" (the time and the
// source position left off).
class WarningLines {
public:
    WarningLines() : before_(nvr::LogBuffer::shared().recent().size()) {}

    std::vector<std::string> added() const {
        auto lines = nvr::LogBuffer::shared().recent();
        std::vector<std::string> out;
        for (auto i = before_; i < lines.size(); ++i) {
            const auto& line = lines[i];
            EXPECT_TRUE(line.starts_with("[W] ")) << line;
            const auto afterTime = line.find(' ', 4);
            const auto afterPosition = line.find(' ', afterTime + 1);
            EXPECT_NE(line.find("StorageServerDescriptor:"), std::string::npos) << line;
            out.push_back(line.substr(afterPosition + 1));
        }
        return out;
    }

private:
    std::size_t before_;
};

std::string localhostWarning(std::string_view address, std::string_view uuid) {
    return "isLocalhostBundle isLocalhostBundle: unparseable address '" + std::string(address) + "' in bundle " +
           std::string(uuid);
}

std::string makeAllWarning(std::string_view address, std::string_view uuid) {
    return "makeAll makeAll: unparseable address '" + std::string(address) + "' in bundle " + std::string(uuid) +
           " \u2014 skipping peer";
}

TEST(StorageServerDescriptorTest, WithoutBundlesTheListIsThisComputerAlone) {
    WarningLines warnings;
    auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], StorageServerDescriptor::localhost("This Mac", 12543));
    EXPECT_EQ(entries[0].id.string(), "00000000-0000-0000-0000-00000000C0CA");
    EXPECT_EQ(entries[0].host, "127.0.0.1");
    EXPECT_FALSE(entries[0].bundle.has_value());
    EXPECT_TRUE(entries[0].isLocalhost);
    EXPECT_TRUE(warnings.added().empty());
}

TEST(StorageServerDescriptorTest, ALoopbackBundleBecomesThisComputersEntryWithItsOwnPort) {
    for (const char* address : {"127.0.0.1:12543", "localhost:1", "[::1]:12543"}) {
        SCOPED_TRACE(address);
        const auto local = bundle(kUUID, {address});
        auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {local});
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0], (StorageServerDescriptor{*platform::Uuid::parse(kUUID), "This Mac", "127.0.0.1", 12600,
                                                       local, true}));
    }
    // A daemonUUID that is no UUID text keeps the marker id, but the bundle and its port.
    const auto unnamed = bundle("not-a-uuid", {"127.0.0.1:12543"});
    auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {unnamed});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0], (StorageServerDescriptor{StorageServerDescriptor::localhostMarkerID(), "This Mac",
                                                   "127.0.0.1", 12600, unnamed, true}));
}

TEST(StorageServerDescriptorTest, LoopbackHostsAreMatchedExactly) {
    for (const char* address :
         {"LOCALHOST:12543", "127.0.0.2:12543", "[::2]:12543", "localhost.:80", "[0:0:0:0:0:0:0:1]:80"}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(StorageServerDescriptor::isLocalhostBundle(bundle(kUUID, {address})));
    }
    auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {bundle(kUUID, {"LOCALHOST:12543"})});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].host, "LOCALHOST");
    EXPECT_FALSE(entries[1].isLocalhost);
}

TEST(StorageServerDescriptorTest, ARemoteBundleAddsAnEntryNamedByOwnerThenDaemonName) {
    const struct {
        std::string daemonName;
        std::optional<std::string> owner;
        std::string expected;
    } cases[] = {
        {"Daemon", "Studio Mac", "Studio Mac"}, {"Daemon", "", "Daemon"},
        {"Daemon", std::nullopt, "Daemon"},     {"", "", "Storage Server"},
        {"", std::nullopt, "Storage Server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const auto remote = bundle(kOtherUUID, {"192.168.1.20:12543"}, 9999, c.daemonName, c.owner);
        auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {remote});
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0], StorageServerDescriptor::localhost("This Mac", 12543));
        // The address's port is used, not the bundle's.
        EXPECT_EQ(entries[1], (StorageServerDescriptor{*platform::Uuid::parse(kOtherUUID), c.expected, "192.168.1.20",
                                                       12543, remote, false}));
    }
}

TEST(StorageServerDescriptorTest, ARemoteBundleUsesItsFirstNonEmptyAddressAndWarnsInBothWalks) {
    WarningLines warnings;
    auto entries =
        StorageServerDescriptor::makeAll("This Mac", 12543, {bundle(kOtherUUID, {"", "", "10.0.0.2:80", "bad"})});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].host, "10.0.0.2");
    EXPECT_EQ(entries[1].port, 80);
    const auto empty = localhostWarning("", kOtherUUID);
    const auto bad = localhostWarning("bad", kOtherUUID);
    EXPECT_EQ(warnings.added(), (std::vector<std::string>{empty, empty, bad, empty, empty, bad}));
}

TEST(StorageServerDescriptorTest, AnUnreadableFirstAddressSkipsThePeerWithOneWarning) {
    {
        WarningLines warnings;
        auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {bundle(kUUID, {"nohost"})});
        EXPECT_EQ(entries.size(), 1u);
        EXPECT_EQ(warnings.added(),
                  (std::vector<std::string>{localhostWarning("nohost", kUUID), localhostWarning("nohost", kUUID),
                                            makeAllWarning("nohost", kUUID)}));
    }
    {
        // Later addresses are not tried.
        WarningLines warnings;
        auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {bundle(kUUID, {"nohost", "10.0.0.2:80"})});
        EXPECT_EQ(entries.size(), 1u);
        auto added = warnings.added();
        ASSERT_EQ(added.size(), 3u);
        EXPECT_EQ(added[2], makeAllWarning("nohost", kUUID));
    }
}

TEST(StorageServerDescriptorTest, UnreadableAddressesAreRedactedAndMaskedInWarnings) {
    WarningLines warnings;
    StorageServerDescriptor::makeAll("This Mac", 12543, {bundle(kUUID, {"https://admin:hunter2@nvr.example.com:443"})});
    auto added = warnings.added();
    ASSERT_EQ(added.size(), 3u);
    for (const auto& line : added) {
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
        EXPECT_EQ(line.find("admin"), std::string::npos) << line;
        EXPECT_EQ(line.find("nvr.example"), std::string::npos) << line;
        EXPECT_NE(line.find("' in bundle " + std::string(kUUID)), std::string::npos) << line;
    }
}

TEST(StorageServerDescriptorTest, BundlesWithoutUUIDOrAddressGiveNoEntryAndNoMakeAllWarning) {
    WarningLines warnings;
    auto entries = StorageServerDescriptor::makeAll(
        "This Mac", 12543,
        {bundle("not-a-uuid", {"10.0.0.2:80"}), bundle("not-a-uuid", {"nohost"}), bundle(kUUID, {}),
         bundle(kOtherUUID, {"", ""}), bundle("{" + std::string(kUUID) + "}", {"10.0.0.3:80"})});
    EXPECT_EQ(entries.size(), 1u);
    for (const auto& line : warnings.added())
        EXPECT_TRUE(line.starts_with("isLocalhostBundle ")) << line;
}

TEST(StorageServerDescriptorTest, OnlyTheFirstLoopbackBundleCountsAndWarningsBeforeItRepeat) {
    WarningLines warnings;
    const auto first = bundle(kUUID, {"nohost", "[::1]:12543"}, 12600);
    const auto second = bundle(kOtherUUID, {"127.0.0.1:12543"}, 12700);
    const auto remote = bundle("11111111-2222-3333-4444-555555555555", {"mac.local:9000"});
    auto entries = StorageServerDescriptor::makeAll("This Mac", 12543, {first, second, remote});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].bundle, first);
    EXPECT_EQ(entries[0].port, 12600);
    EXPECT_EQ(entries[1].host, "mac.local");
    EXPECT_EQ(warnings.added(),
              (std::vector<std::string>{localhostWarning("nohost", kUUID), localhostWarning("nohost", kUUID)}));
}

} // namespace
