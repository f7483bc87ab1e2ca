/*
 * Checks EventTrigger as a bit set over its int64 rawValue. It covers membership of the three
 * named flags, bits without a name that still count as members, and each pure and in-place set
 * operation, with expected raw values worked out in binary.
 */
#include "NvrAPI/EventTrigger.hpp"

#include <gtest/gtest.h>

using nvr::EventTrigger;

// 8 has none of the named bits but is not empty. -1 has every bit set, so it contains all three
// flags.
TEST(EventTriggerTest, MembershipKeepsUnnamedBits) {
    struct Case {
        std::int64_t raw;
        bool empty, motion, external, analytics;
    };
    const Case cases[]{
        {0, true, false, false, false},  {1, false, true, false, false}, {7, false, true, true, true},
        {8, false, false, false, false}, {-1, false, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EventTrigger trigger(c.raw);
        EXPECT_EQ(trigger.rawValue, c.raw);
        EXPECT_EQ(trigger.isEmpty(), c.empty);
        EXPECT_EQ(trigger.contains(EventTrigger::motion), c.motion);
        EXPECT_EQ(trigger.contains(EventTrigger::external), c.external);
        EXPECT_EQ(trigger.contains(EventTrigger::analytics), c.analytics);
    }
}

// With motion 1 and analytics 4: 5 & 6 is 4, which is analytics; 5 ^ 6 is 3; and 15 without 5 is
// 10.
TEST(EventTriggerTest, SetOperationsWorkOnTheRawBits) {
    const EventTrigger motionAndAnalytics{EventTrigger::motion, EventTrigger::analytics};
    EXPECT_EQ(motionAndAnalytics.rawValue, 5);
    EXPECT_EQ(EventTrigger::motion.unionWith(EventTrigger::analytics), motionAndAnalytics);
    EXPECT_EQ(motionAndAnalytics.intersection(EventTrigger(std::int64_t{6})), EventTrigger::analytics);
    EXPECT_EQ(motionAndAnalytics.symmetricDifference(EventTrigger(std::int64_t{6})).rawValue, 3);
    EXPECT_EQ(EventTrigger(std::int64_t{15}).subtracting(motionAndAnalytics).rawValue, 10);
    EXPECT_TRUE(EventTrigger::motion.isSubset(motionAndAnalytics));
    EXPECT_FALSE(motionAndAnalytics.isSubset(EventTrigger::motion));
    EXPECT_TRUE(motionAndAnalytics.isSuperset(EventTrigger::analytics));
    EXPECT_TRUE(EventTrigger::external.isDisjoint(motionAndAnalytics));
    EXPECT_TRUE(EventTrigger().isSubset(EventTrigger()));

    // The in-place steps run in order on one value. Start at 0; insert 2; union 8 gives 10; remove
    // 2 gives 8; xor 9 gives 1, which is motion; intersect with 2 gives 0.
    EventTrigger set;
    set.insert(EventTrigger::external);
    set.formUnion(EventTrigger(std::int64_t{8}));
    EXPECT_EQ(set.rawValue, 10);
    set.remove(EventTrigger::external);
    EXPECT_EQ(set.rawValue, 8);
    set.formSymmetricDifference(EventTrigger(std::int64_t{9}));
    EXPECT_EQ(set, EventTrigger::motion);
    set.formIntersection(EventTrigger::external);
    EXPECT_TRUE(set.isEmpty());
}
