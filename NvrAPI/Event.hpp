#pragma once

// One event a recorder reported, with its time span, picture and detection boxes.

#include "NvrAPI/EventType.hpp"
#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

// A detection box in the recorder's own coordinate units, stored as reported.
struct EventOverlayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    std::int64_t level = 0;
    EventType eventType = EventType::None;

    // "x_y_width_height_level", each double in its shortest round-trip text (1 gives "1.0").
    std::string id() const;

    bool operator==(const EventOverlayRect&) const = default;
};

struct EventOverlay {
    std::vector<EventOverlayRect> rects;

    bool operator==(const EventOverlay&) const = default;
};

struct Event {
    // `nvrId` is taken from the upper half of `id`; a missing end means an instant event (end = start).
    Event(std::int64_t id, std::int64_t deviceID, EventType eventType, platform::Date start,
          std::optional<platform::Date> end = std::nullopt,
          std::optional<std::vector<std::uint8_t>> image = std::nullopt,
          std::optional<EventOverlay> overlay = std::nullopt);

    std::int64_t id() const { return id_; }
    std::int32_t nvrId() const { return nvrId_; }
    std::int64_t deviceID() const { return deviceID_; }
    platform::Date start() const { return start_; }

    platform::Date end;
    EventType eventType;
    std::optional<std::vector<std::uint8_t>> image;
    std::optional<EventOverlay> overlay;

    // Seconds from start to end; negative when the end lies before the start.
    double duration() const { return end - start_; }
    // start <= time <= end.
    bool isIn(platform::Date time) const { return start_ <= time && time <= end; }
    // The duration truncated to whole seconds: "1 second", otherwise "<n> seconds".
    std::string durationString() const;

    friend bool operator==(const Event& a, const Event& b) {
        return a.id_ == b.id_ && a.nvrId_ == b.nvrId_ && a.deviceID_ == b.deviceID_ && a.start_ == b.start_ &&
               a.end == b.end && a.eventType == b.eventType && a.image == b.image && a.overlay == b.overlay;
    }

private:
    std::int64_t id_;
    std::int32_t nvrId_;
    std::int64_t deviceID_;
    platform::Date start_;
};

} // namespace nvr
