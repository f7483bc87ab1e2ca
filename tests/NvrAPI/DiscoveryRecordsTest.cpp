/*
 * Tests small rules of the discovery records: when a discovered camera counts as known, and how
 * DriverDetectorState turns its counters into progress. It also tests how equality and id()
 * compare these records. Equality goes by value, in order, over every field, with texts compared
 * as Unicode text.
 */
#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrAPI/DriverDetectorState.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace nvr;

TEST(DiscoveredCameraTest, IsKnownNeedsANonEmptyTypeId) {
    struct Case {
        std::optional<std::string> typeId;
        bool known;
    };
    // Only a missing or empty type id makes a camera unknown; a single space counts as known, so
    // the id is not trimmed.
    for (const auto& c : std::vector<Case>{{std::nullopt, false}, {"", false}, {"axis-q", true}, {" ", true}}) {
        SCOPED_TRACE(c.typeId.value_or("<absent>"));
        DiscoveredCamera camera{"1", c.typeId, std::nullopt, "Cam", {}};
        EXPECT_EQ(camera.isKnown(), c.known);
    }
}

TEST(DriverDetectorStateTest, ProgressIsCappedAtOneAndZeroWithoutAMaximum) {
    struct Case {
        std::int64_t current;
        std::int64_t max;
        double progress;
    };
    // Progress is current divided by max, capped at 1: 3/4 gives 0.75 and 5/4 gives 1.0. A max of
    // 0 or below gives 0, but a negative current is not clamped, so -1/4 gives -0.25.
    const std::vector<Case> cases{{3, 4, 0.75}, {5, 4, 1.0}, {3, 0, 0.0}, {3, -2, 0.0}, {-1, 4, -0.25}, {0, 4, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + "/" + std::to_string(c.max));
        DriverDetectorState state{c.current, c.max, false, std::nullopt, {}};
        EXPECT_DOUBLE_EQ(state.progress(), c.progress);
    }
}

TEST(DiscoveryRecordsTest, EqualityIsOrderedAndCoversEveryField) {
    DiscoveredAddress a{"10.0.0.2", "http", 80, "10.0.0.2:80"};
    DiscoveredAddress samePlaceOtherPort{"10.0.0.2", "http", 8080, "10.0.0.2:80"};
    // The two addresses share id() yet differ by port, so an equal id does not mean equal records.
    EXPECT_EQ(a.id(), samePlaceOtherPort.id());
    EXPECT_NE(a, samePlaceOtherPort);

    DiscoveredCamera one{"1", "t", "T", "One", {a}};
    DiscoveredCamera two{"2", std::nullopt, std::nullopt, "Two", {}};
    // Swapping the camera order makes the device lists unequal.
    EXPECT_NE((DiscoveredNetworkDevices{{one, two}, {}}), (DiscoveredNetworkDevices{{two, one}, {}}));
    EXPECT_EQ((DiscoveredNetworkDevices{{one, two}, {two}}), (DiscoveredNetworkDevices{{one, two}, {two}}));

    // An absent type differs from an empty one.
    DiscoveredCamera emptyType = two;
    emptyType.deviceTypeId = "";
    EXPECT_NE(two, emptyType);

    // Texts compare as Unicode text: a precomposed and a decomposed "é" are the same name.
    DiscoveredCamera composed{"1", std::nullopt, std::nullopt, "Caf\u00e9", {}};
    DiscoveredCamera decomposed{"1", std::nullopt, std::nullopt, "Cafe\u0301", {}};
    EXPECT_EQ(composed, decomposed);

    DriverDetectorState s1{1, 2, false, "x", {{0, "t", "T", "h264", 640, 480}}};
    auto s2 = s1;
    EXPECT_EQ(s1, s2);
    // Changing one found driver's height, or clearing currentName, is enough to make two states
    // unequal.
    s2.foundDrivers[0].height = 481;
    EXPECT_NE(s1, s2);
    s2 = s1;
    s2.currentName = std::nullopt;
    EXPECT_NE(s1, s2);
}
