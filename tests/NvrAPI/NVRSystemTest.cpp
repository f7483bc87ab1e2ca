/*
 * Checks that the recorder system, storage location and storage usage records compare every member
 * when tested for equality. Each test builds one value, copies it, changes a single member and
 * expects the copies to differ. The members covered are address order and port, host case, user
 * role, an absent optional versus an empty one, and a not-a-number rate. sampleSystem gives each
 * test the same starting value.
 */
#include "NvrAPI/NVRSystem.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/StorageUsage.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nvr::NVRAddress;
using nvr::NVRSystem;
using nvr::StorageLocation;
using nvr::StorageUsage;

NVRSystem sampleSystem() {
    NVRSystem system;
    system.version = 7;
    system.name = "Office";
    system.addresses = {{"10.0.0.2", 8443}, {"nvr.local", 8443}};
    system.eventsAPI = 1;
    system.storageServerUUID = std::string("");
    system.role = nvr::NVRUserRole::admin;
    return system;
}

TEST(NVRSystemTest, EqualityCoversAddressOrderAndAbsentVersusEmpty) {
    auto a = sampleSystem();
    EXPECT_EQ(a, sampleSystem());
    auto reordered = a;
    std::swap(reordered.addresses[0], reordered.addresses[1]);
    EXPECT_NE(a, reordered);
    auto absentUuid = a;
    absentUuid.storageServerUUID.reset();
    EXPECT_NE(a, absentUuid);
    auto viewer = a;
    viewer.role = nvr::NVRUserRole::viewer;
    EXPECT_NE(a, viewer);
    auto otherPort = a;
    otherPort.addresses[1].port = 443;
    EXPECT_NE(a, otherPort);
    EXPECT_EQ((NVRAddress{"h", 1}), (NVRAddress{"h", 1}));
    // Host names compare case-sensitively, so "h" and "H" are different addresses.
    EXPECT_NE((NVRAddress{"h", 1}), (NVRAddress{"H", 1}));
}

TEST(StorageLocationTest, AbsentIdDiffersFromZero) {
    StorageLocation a{std::nullopt, "Disk", "D:", true, 10, 5, std::nullopt};
    StorageLocation b = a;
    b.id = 0;
    EXPECT_NE(a, b);
    b = a;
    EXPECT_EQ(a, b);
    // An empty reason counts as present, so it differs from the absent reason in a.
    b.unavailableReason = "";
    EXPECT_NE(a, b);
}

TEST(StorageUsageTest, NotANumberRateMakesUsagesUnequal) {
    StorageUsage a{5, platform::Date(10), platform::Date(1), 100, 60, 1000, 2000, 512.5, 15};
    EXPECT_EQ(a, a);
    EXPECT_EQ(a.id(), 5);
    StorageUsage b = a;
    b.averageBitrate = std::nan("");
    StorageUsage c = b;
    EXPECT_NE(b, c);
    // NaN never equals itself, so once averageBitrate is NaN a usage is unequal even to itself,
    // and to any copy of itself.
    EXPECT_FALSE(b == b);
    c = a;
    c.oldest = platform::Date(2);
    EXPECT_NE(a, c);
}

} // namespace
