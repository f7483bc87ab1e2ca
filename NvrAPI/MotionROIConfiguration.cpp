/*
 * Converts motion regions between drawing-layer points and normalised points, prepares a
 * configuration for the server, and reads and writes it as JSON. normalizedForServer drops and
 * clamps polygons through clampedToUnitSquare, which rests on clampUnit. The JSON writers and
 * readers nest point inside polygon inside configuration.
 */
#include "NvrAPI/MotionROIConfiguration.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <boost/json/array.hpp>

#include <algorithm>

namespace nvr {

namespace {

// std::min caps anything above 1.0, +infinity included: -0.3 gives 0, 0.4 stays 0.4 and 1.7 gives
// 1.
double clampUnit(double value) {
    // `value >= 0` is false for NaN, so NaN lands on 0 like a negative value.
    return std::min(value >= 0 ? value : 0.0, 1.0);
}

} // namespace

NormalizedPoint NormalizedPoint::clampedToUnitSquare() const {
    return {clampUnit(x), clampUnit(y)};
}

MotionPolygon MotionPolygon::fromCGPoints(const std::vector<CGPoint>& cgPoints) {
    MotionPolygon polygon;
    polygon.points.reserve(cgPoints.size());
    for (const auto& p : cgPoints)
        polygon.points.emplace_back(p);
    return polygon;
}

std::vector<CGPoint> MotionPolygon::cgPoints() const {
    std::vector<CGPoint> out;
    out.reserve(points.size());
    for (const auto& p : points)
        out.push_back(p.cgPoint());
    return out;
}

MotionROIConfiguration MotionROIConfiguration::normalizedForServer() const {
    // An absent list stays absent, so the whole frame stays the whole frame.
    if (!polygons)
        return {};
    std::vector<MotionPolygon> kept;
    for (const auto& polygon : *polygons) {
        // Polygons of fewer than 3 points are dropped before clamping, so a two-point line is left
        // out entirely.
        if (!polygon.isValid())
            continue;
        MotionPolygon clamped;
        clamped.points.reserve(polygon.points.size());
        for (const auto& p : polygon.points)
            clamped.points.push_back(p.clampedToUnitSquare());
        kept.push_back(std::move(clamped));
    }
    // Whether the list was empty or every polygon was dropped, the result has no list, which means
    // the whole frame and not an empty set of regions.
    if (kept.empty())
        return {};
    return {std::move(kept)};
}

boost::json::value toJson(const NormalizedPoint& point) {
    return platform::JsonObjectBuilder().add("x", point.x).add("y", point.y).buildValue();
}

boost::json::value toJson(const MotionPolygon& polygon) {
    boost::json::array points;
    for (const auto& p : polygon.points)
        points.push_back(toJson(p));
    return platform::JsonObjectBuilder().add("points", std::move(points)).buildValue();
}

boost::json::value toJson(const MotionROIConfiguration& configuration) {
    platform::JsonObjectBuilder builder;
    // An absent list writes no "polygons" key, while an empty list writes an empty array, so the
    // two stay distinct in JSON.
    if (configuration.polygons) {
        boost::json::array polygons;
        for (const auto& polygon : *configuration.polygons)
            polygons.push_back(toJson(polygon));
        builder.add("polygons", std::move(polygons));
    }
    return builder.buildValue();
}

NormalizedPoint normalizedPointFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    return {o.required<double>("x"), o.required<double>("y")};
}

MotionPolygon motionPolygonFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    return MotionPolygon(o.requiredArray("points", normalizedPointFromJson));
}

MotionROIConfiguration motionROIConfigurationFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    return {o.optionalArray("polygons", motionPolygonFromJson)};
}

} // namespace nvr
