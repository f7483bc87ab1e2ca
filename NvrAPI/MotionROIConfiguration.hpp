#pragma once

// Regions of interest of a camera's server-side motion detection: polygons in normalised picture
// coordinates (fractions of the width and height, 0 to 1). No polygons at all means the whole frame.

#include <boost/json/fwd.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace nvr {

// A point of the drawing layer (two doubles), as views hand them over.
struct CGPoint {
    double x = 0;
    double y = 0;

    bool operator==(const CGPoint&) const = default;
};

struct NormalizedPoint {
    double x = 0;
    double y = 0;

    NormalizedPoint() = default;
    NormalizedPoint(double x, double y) : x(x), y(y) {}
    explicit NormalizedPoint(CGPoint point) : x(point.x), y(point.y) {}

    CGPoint cgPoint() const { return {x, y}; }
    // Each coordinate into 0...1: below 0 and NaN give 0, above 1 (infinity included) gives 1.
    NormalizedPoint clampedToUnitSquare() const;

    bool operator==(const NormalizedPoint&) const = default;
};

struct MotionPolygon {
    std::vector<NormalizedPoint> points;

    MotionPolygon() = default;
    explicit MotionPolygon(std::vector<NormalizedPoint> points) : points(std::move(points)) {}
    static MotionPolygon fromCGPoints(const std::vector<CGPoint>& cgPoints);

    std::vector<CGPoint> cgPoints() const;
    bool isValid() const { return points.size() >= 3; }

    bool operator==(const MotionPolygon&) const = default;
};

struct MotionROIConfiguration {
    // Absent is the whole frame; an empty list is not.
    std::optional<std::vector<MotionPolygon>> polygons;

    bool isFullFrame() const { return !polygons.has_value(); }
    std::vector<MotionPolygon> polygonsOrEmpty() const { return polygons.value_or(std::vector<MotionPolygon>{}); }
    // Coordinates clamped into the unit square and polygons of fewer than 3 points dropped; nothing left
    // means the whole frame.
    MotionROIConfiguration normalizedForServer() const;

    bool operator==(const MotionROIConfiguration&) const = default;
};

// {"polygons": [{"points": [{"x": .., "y": ..}]}]}; "polygons" is left out when absent and reads as absent
// when missing or null; "points", "x" and "y" are required.
boost::json::value toJson(const NormalizedPoint& point);
boost::json::value toJson(const MotionPolygon& polygon);
boost::json::value toJson(const MotionROIConfiguration& configuration);
NormalizedPoint normalizedPointFromJson(const boost::json::value& json);
MotionPolygon motionPolygonFromJson(const boost::json::value& json);
MotionROIConfiguration motionROIConfigurationFromJson(const boost::json::value& json);

} // namespace nvr

// Hashing over every field, consistent with equality (0.0 and -0.0 are equal coordinates and hash alike).
template <> struct std::hash<nvr::NormalizedPoint> {
    std::size_t operator()(const nvr::NormalizedPoint& p) const noexcept {
        auto coordinate = [](double v) { return std::hash<double>()(v == 0 ? 0.0 : v); };
        std::size_t h = coordinate(p.x);
        h ^= coordinate(p.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

template <> struct std::hash<nvr::MotionPolygon> {
    std::size_t operator()(const nvr::MotionPolygon& polygon) const noexcept {
        std::size_t h = polygon.points.size();
        for (const auto& p : polygon.points)
            h ^= std::hash<nvr::NormalizedPoint>()(p) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};

template <> struct std::hash<nvr::MotionROIConfiguration> {
    std::size_t operator()(const nvr::MotionROIConfiguration& configuration) const noexcept {
        // The whole frame (no list) and an empty list are different configurations.
        if (!configuration.polygons)
            return 0x51ed270b27ac3d1fULL;
        std::size_t h = configuration.polygons->size();
        for (const auto& polygon : *configuration.polygons)
            h ^= std::hash<nvr::MotionPolygon>()(polygon) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
        return h;
    }
};
