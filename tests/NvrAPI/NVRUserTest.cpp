/*
 * Tests how user roles map to and from their raw numbers and display names, and how camera access
 * and users compare for equality. It also checks how remoteId takes the lower 32 bits of a user's
 * 64-bit id. Each table-driven loop uses SCOPED_TRACE to name the failing input.
 */
#include "NvrAPI/NVRUser.hpp"

#include <gtest/gtest.h>

namespace {

using nvr::NVRCameraAccess;
using nvr::NVRUser;
using nvr::NVRUserRole;

TEST(NVRUserRoleTest, RawValuesDisplayNamesAndUnknownNumbers) {
    struct Case {
        std::int64_t raw;
        std::optional<NVRUserRole> role;
    };
    // Only 0 and 1 name a role; 2, negative numbers and INT64_MAX give no role. Only the known
    // roles are converted back through rawValue.
    for (const auto& c : std::vector<Case>{{0, NVRUserRole::admin},
                                           {1, NVRUserRole::viewer},
                                           {2, std::nullopt},
                                           {-1, std::nullopt},
                                           {INT64_MAX, std::nullopt}}) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(nvr::nvrUserRoleFromRawValue(c.raw), c.role);
        if (c.role) {
            EXPECT_EQ(nvr::rawValue(*c.role), c.raw);
        }
    }
    EXPECT_EQ(nvr::displayName(NVRUserRole::admin), "Admin");
    EXPECT_EQ(nvr::displayName(NVRUserRole::viewer), "Viewer");
    EXPECT_EQ(nvr::allNVRUserRoles, (std::array{NVRUserRole::admin, NVRUserRole::viewer}));
}

TEST(NVRCameraAccessTest, EqualityNeedsSameCaseAndSameOrder) {
    // An empty specific list still differs from all(), so "no cameras" and "every camera" stay
    // distinct.
    EXPECT_NE(NVRCameraAccess::specific({}), NVRCameraAccess::all());
    EXPECT_NE(NVRCameraAccess::specific({1, 2}), NVRCameraAccess::specific({2, 1}));
    EXPECT_EQ(NVRCameraAccess::specific({1, 2}), NVRCameraAccess::specific({1, 2}));
    EXPECT_EQ(NVRCameraAccess::all(), NVRCameraAccess::all());
    // all() carries no ids of its own, so callers must check which case it is rather than read the
    // list.
    EXPECT_TRUE(NVRCameraAccess::all().cameraIds().empty());
}

TEST(NVRUserTest, RemoteIdIsTheLowerHalfOfTheGlobalId) {
    struct Case {
        std::int64_t id;
        std::int32_t remoteId;
    };
    // remoteId keeps the low 32 bits as a signed value: 4294967301 is 2^32 + 5, giving 5.
    // 4294967295 has all low bits set, giving -1. INT64_MIN has zero low bits, giving 0.
    for (const auto& c : std::vector<Case>{{4294967301, 5}, {-1, -1}, {0, 0}, {4294967295, -1}, {INT64_MIN, 0}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ((NVRUser{c.id, "u", "p", NVRUserRole::viewer, NVRCameraAccess::all()}.remoteId()), c.remoteId);
    }
}

TEST(NVRUserTest, PasswordTakesPartInEqualityButNotInIdentity) {
    NVRUser a{7, "anna", "one", NVRUserRole::admin, NVRCameraAccess::specific({1})};
    NVRUser b = a;
    EXPECT_EQ(a, b);
    b.password = "two";
    EXPECT_NE(a, b);
    // Changing the password makes the users unequal, yet both keep id 7. Anything keyed by id will
    // still treat them as the same user.
    EXPECT_EQ(a.id, b.id);
    b = a;
    b.cameraAccess = NVRCameraAccess::all();
    EXPECT_NE(a, b);
    b = a;
    b.role = NVRUserRole::viewer;
    EXPECT_NE(a, b);
}

} // namespace
