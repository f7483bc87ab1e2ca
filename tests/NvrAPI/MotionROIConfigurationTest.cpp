/*
 * Tests the motion region-of-interest model: points clamp into the unit square, a configuration
 * normalises for the server by dropping polygons under three points and clamping the rest, and
 * absent polygons (the whole frame) stay distinct from an empty list until normalised. The JSON
 * tests show that decoding keeps coordinates as given, leaves nothing out on a missing or null
 * list, and rejects any malformed part. The last tests pin equality and hashing: NaN makes every
 * comparison unequal, and -0 and 0 must hash alike for points, polygons and whole configurations.
 */
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>
#include <vector>

using namespace nvr;

namespace {

MotionPolygon polygon(std::vector<NormalizedPoint> points) {
    return MotionPolygon(std::move(points));
}

// An axis-aligned square from (0.1, 0.1) to (0.4, 0.4), moved right by offset; with offset 0.5 it
// spans x 0.6 to 0.9, so it is already inside the unit square and normalising leaves it as it is.
MotionPolygon square(double offset = 0) {
    return polygon({{0.1 + offset, 0.1}, {0.4 + offset, 0.1}, {0.4 + offset, 0.4}, {0.1 + offset, 0.4}});
}

} // namespace

TEST(MotionROIConfigurationTest, CoordinatesClampIntoTheUnitSquare) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        double out;
    };
    // NaN clamps to 0 and the infinities clamp to the nearest bound, while values already in
    // range, both bounds included, pass through unchanged.
    const std::vector<Case> cases{{-0.2, 0},    {1.7, 1}, {inf, 1}, {-inf, 0},   {std::nan(""), 0},
                                  {0.25, 0.25}, {0, 0},   {1, 1},   {-0.0, -0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const auto clamped = NormalizedPoint(c.in, 0.5).clampedToUnitSquare();
        EXPECT_EQ(clamped.x, c.out);
        EXPECT_EQ(clamped.y, 0.5);
        // The same cases are run on y with x held at 0.5, so both axes are checked by one table.
        EXPECT_EQ(NormalizedPoint(0.5, c.in).clampedToUnitSquare().y, c.out);
    }
}

TEST(MotionROIConfigurationTest, NormalisingDropsShortPolygonsAndFallsBackToTheWholeFrame) {
    struct Case {
        const char* what;
        MotionROIConfiguration in;
        MotionROIConfiguration out;
    };
    const auto two = polygon({{0, 0}, {1, 1}});
    // A default-constructed configuration is the absent, whole-frame one, so each case whose
    // output is {} expects normalising to give the whole frame. In the last case (-0.2, 1.7)
    // becomes (0, 1) and (2, -1) becomes (1, 0), and the polygons keep their order.
    const std::vector<Case> cases{
        {"absent stays absent", {}, {}},
        {"empty list becomes the whole frame", {std::vector<MotionPolygon>{}}, {}},
        {"only a 2-point polygon", {std::vector<MotionPolygon>{two}}, {}},
        {"keeps the 4-point polygon only", {std::vector<MotionPolygon>{two, square()}}, {std::vector{square()}}},
        {"clamps and keeps the order",
         {std::vector<MotionPolygon>{polygon({{-0.2, 1.7}, {0.5, 0.5}, {2, -1}}), square(0.5)}},
         {std::vector<MotionPolygon>{polygon({{0, 1}, {0.5, 0.5}, {1, 0}}),
                                     polygon({{0.6, 0.1}, {0.9, 0.1}, {0.9, 0.4}, {0.6, 0.4}})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto normalised = c.in.normalizedForServer();
        EXPECT_EQ(normalised, c.out);
    }
}

// An empty list means no regions at all, not the whole frame, and only becomes the whole frame
// once normalised for the server.
TEST(MotionROIConfigurationTest, EmptyListIsNotTheWholeFrame) {
    MotionROIConfiguration empty{std::vector<MotionPolygon>{}};
    EXPECT_FALSE(empty.isFullFrame());
    EXPECT_TRUE(empty.polygonsOrEmpty().empty());
    EXPECT_NE(empty, MotionROIConfiguration{});
    EXPECT_TRUE(empty.normalizedForServer().isFullFrame());
    EXPECT_TRUE(MotionROIConfiguration{}.isFullFrame());
}

// Points taken from drawing coordinates are stored without clamping, so (-3, 2) survives and
// converts back exactly.
TEST(MotionROIConfigurationTest, PolygonsFromDrawingPointsAreStoredUnclamped) {
    const auto p = MotionPolygon::fromCGPoints({{-3, 2}, {0.5, 0.5}, {7, -1}});
    ASSERT_EQ(p.points.size(), 3u);
    EXPECT_EQ(p.points[0], NormalizedPoint(-3, 2));
    EXPECT_EQ(p.cgPoints(), (std::vector<CGPoint>{{-3, 2}, {0.5, 0.5}, {7, -1}}));
    EXPECT_EQ(NormalizedPoint(CGPoint{1.5, -2}).cgPoint(), (CGPoint{1.5, -2}));
}

TEST(MotionROIConfigurationTest, ValidityStartsAtThreePoints) {
    std::vector<NormalizedPoint> points;
    // Each pass checks the polygon before appending a point, so sizes 0 through 4 are tested and
    // only 3 and 4 count as valid.
    for (std::size_t n = 0; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(polygon(points).isValid(), n >= 3);
        points.emplace_back(0.1 * static_cast<double>(n), 0.2);
    }
}

TEST(MotionROIConfigurationTest, JsonReadsMissingAndNullPolygonsAsAbsent) {
    struct Case {
        const char* json;
        bool absent;
        std::size_t count;
    };
    // A missing key and an explicit null both decode as the whole frame, while [] decodes as an
    // empty list that is not the whole frame.
    const std::vector<Case> cases{{"{}", true, 0},
                                  {R"({"polygons":null})", true, 0},
                                  {R"({"polygons":[]})", false, 0},
                                  {R"({"polygons":[{"points":[{"x":0.1,"y":0.2},{"x":5,"y":-1}]}]})", false, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto config = motionROIConfigurationFromJson(boost::json::parse(c.json));
        EXPECT_EQ(config.isFullFrame(), c.absent);
        EXPECT_EQ(config.polygonsOrEmpty().size(), c.count);
    }
    const auto decoded =
        motionROIConfigurationFromJson(boost::json::parse(R"({"polygons":[{"points":[{"x":5,"y":-1}]}]})"));
    // Decoding does no clamping: (5, -1) comes through exactly as written.
    EXPECT_EQ(decoded.polygons->at(0).points.at(0), NormalizedPoint(5, -1)); // stored without range checks
}

TEST(MotionROIConfigurationTest, JsonRoundTripsAndLeavesAbsentPolygonsOut) {
    // The absent list is left out of the object, so it serialises as {} rather than with a null
    // member.
    EXPECT_EQ(boost::json::serialize(toJson(MotionROIConfiguration{})), "{}");
    MotionROIConfiguration config{std::vector{polygon({{0.25, 0.5}, {1, 0}, {0, 1}})}};
    const auto json = toJson(config);
    // The expected value is parsed rather than compared as text, so 1 and 1.0 in the literal don't
    // matter.
    EXPECT_EQ(json, boost::json::parse(
                        R"({"polygons":[{"points":[{"x":0.25,"y":0.5},{"x":1.0,"y":0.0},{"x":0.0,"y":1.0}]}]})"));
    EXPECT_EQ(motionROIConfigurationFromJson(json), config);
}

TEST(MotionROIConfigurationTest, MissingPointMembersFailTheWholeDecode) {
    // A missing y, a polygon without points, a string coordinate and an object where the list
    // belongs each fail the whole decode with JsonDecodeError; no bad polygon is skipped.
    for (const char* json : {R"({"polygons":[{"points":[{"x":0.1}]}]})", R"({"polygons":[{}]})",
                             R"({"polygons":[{"points":[{"x":"0.1","y":0}]}]})", R"({"polygons":{}})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(motionROIConfigurationFromJson(boost::json::parse(json)), platform::JsonDecodeError);
    }
}

// NaN never equals itself, and the polygon and configuration equality inherit this, so even a
// configuration compared with itself is unequal.
TEST(MotionROIConfigurationTest, NaNCoordinatesNeverCompareEqual) {
    NormalizedPoint p(std::nan(""), 0);
    EXPECT_FALSE(p == p);
    MotionROIConfiguration config{std::vector{polygon({p})}};
    EXPECT_FALSE(config == config);
}

TEST(MotionROIConfigurationTest, PointsPolygonsAndConfigurationsHashConsistentlyWithEquality) {
    // The duplicate (0.25, 0.5) collapses, which leaves 3 points.
    std::unordered_set<NormalizedPoint> points{{0.25, 0.5}, {0.25, 0.5}, {0.5, 0.25}, {0.0, 1.0}};
    EXPECT_EQ(points.size(), 3u);
    EXPECT_TRUE(points.contains({-0.0, 1.0})); // -0 equals 0, so it must hash alike
    EXPECT_EQ(std::hash<NormalizedPoint>()({0.0, 0.5}), std::hash<NormalizedPoint>()({-0.0, 0.5}));

    // The two unshifted squares collapse into one, while the empty polygon counts as its own
    // entry, which gives 3.
    std::unordered_set<MotionPolygon> polygons{square(), square(), square(0.1), polygon({})};
    EXPECT_EQ(polygons.size(), 3u);
    EXPECT_TRUE(polygons.contains(square(0.1)));

    const MotionROIConfiguration wholeFrame;
    const MotionROIConfiguration emptyList{std::vector<MotionPolygon>{}};
    const MotionROIConfiguration one{std::vector<MotionPolygon>{square()}};
    const MotionROIConfiguration two{std::vector<MotionPolygon>{square(), square(0.1)}};
    // The absent, empty, one-polygon and two-polygon configurations are all distinct, and the
    // repeated one collapses, which gives 4.
    std::unordered_set<MotionROIConfiguration> configurations{wholeFrame, emptyList, one, two, one};
    EXPECT_EQ(configurations.size(), 4u);
    EXPECT_TRUE(configurations.contains(MotionROIConfiguration{std::vector<MotionPolygon>{square(), square(0.1)}}));
    EXPECT_NE(std::hash<MotionROIConfiguration>()(wholeFrame), std::hash<MotionROIConfiguration>()(emptyList));
}
