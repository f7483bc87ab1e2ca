/*
 * Tests the members that ReachabilityState derives for each of its cases, and its equality, which
 * compares both the case and any payload. It also checks how OfflineReason carries an optional
 * HTTP status, and that NVRErrorCategory values can be used as keys in a hash set. The
 * table-driven test lists every state constructor with the isOnline, role and isAdmin values it
 * should give.
 */
#include "NvrAPI/ReachabilityState.hpp"
#include "NvrAPI/NVRErrorCategory.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

using nvr::NVRUserRole;
using nvr::OfflineReason;
using nvr::ReachabilityState;

TEST(ReachabilityStateTest, DerivedMembersPerState) {
    struct Case {
        const char* name;
        ReachabilityState state;
        bool isOnline;
        std::optional<NVRUserRole> role;
        bool isAdmin;
    };
    // Only online states report isOnline and a role, and isAdmin is true only for an online admin.
    // Offline, unknown, probing and unauthorized all give no role.
    const std::vector<Case> cases{
        {"online admin", ReachabilityState::online(NVRUserRole::admin), true, NVRUserRole::admin, true},
        {"online viewer", ReachabilityState::online(NVRUserRole::viewer), true, NVRUserRole::viewer, false},
        {"offline 500", ReachabilityState::offline(OfflineReason::serverError(500)), false, std::nullopt, false},
        {"offline network", ReachabilityState::offline(OfflineReason::network()), false, std::nullopt, false},
        {"unknown", ReachabilityState::unknown(), false, std::nullopt, false},
        {"probing", ReachabilityState::probing(), false, std::nullopt, false},
        {"unauthorized", ReachabilityState::unauthorized(), false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.isOnline(), c.isOnline);
        EXPECT_EQ(c.state.role(), c.role);
        EXPECT_EQ(c.state.isAdmin(), c.isAdmin);
    }
}

TEST(ReachabilityStateTest, EqualityComparesCaseAndPayload) {
    using R = ReachabilityState;
    using O = OfflineReason;
    EXPECT_EQ(R::online(NVRUserRole::admin), R::online(NVRUserRole::admin));
    EXPECT_NE(R::online(NVRUserRole::admin), R::online(NVRUserRole::viewer));
    // Offline reasons compare by payload: server errors 500 and 502 differ, and a server error
    // never equals the network case.
    EXPECT_NE(R::offline(O::serverError(500)), R::offline(O::serverError(502)));
    EXPECT_NE(R::offline(O::serverError(500)), R::offline(O::network()));
    EXPECT_EQ(R::offline(O::timeout()), R::offline(O::timeout()));
    EXPECT_NE(R::unknown(), R::probing());
    // unauthorized is its own case, not an offline reason, so it never equals any offline state.
    EXPECT_NE(R::unauthorized(), R::offline(O::network()));
    // A zero status is still a server error, never the network case.
    EXPECT_NE(O::serverError(0), O::network());
    EXPECT_EQ(O::serverError(503).status(), 503);
    // Only server errors carry a status; certificateMismatch returns none.
    EXPECT_EQ(O::certificateMismatch().status(), std::nullopt);
    EXPECT_EQ(R::offline(O::timeout()).offlineReason(), O::timeout());
    // offlineReason is present only in the offline case.
    EXPECT_EQ(R::online(NVRUserRole::admin).offlineReason(), std::nullopt);
}

TEST(NVRErrorCategoryTest, CasesAreDistinctHashableKeys) {
    using C = nvr::NVRErrorCategory;
    // network is listed twice on purpose. The set keeps five distinct values, which needs
    // std::hash and equality for NVRErrorCategory.
    std::unordered_set<C> set{C::network, C::auth, C::server, C::data, C::domain, C::network};
    EXPECT_EQ(set.size(), 5u);
}

} // namespace
