#include "NvrAPI/Event.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "Platform/Text/Numbers.hpp"

#include <cmath>
#include <limits>

namespace nvr {

std::string EventOverlayRect::id() const {
    using platform::formatDouble;
    return formatDouble(x) + "_" + formatDouble(y) + "_" + formatDouble(width) + "_" + formatDouble(height) + "_" +
           std::to_string(level);
}

Event::Event(std::int64_t id, std::int64_t deviceID, EventType eventType, platform::Date start,
             std::optional<platform::Date> end, std::optional<std::vector<std::uint8_t>> image,
             std::optional<EventOverlay> overlay)
    : end(end.value_or(start)), eventType(eventType), image(std::move(image)), overlay(std::move(overlay)), id_(id),
      nvrId_(GlobalID::nvrId(id)), deviceID_(deviceID), start_(start) {}

std::string Event::durationString() const {
    const double truncated = std::trunc(duration());
    // A span outside the 64-bit range (or a NaN date) has no whole-second count; show it as 0 rather than
    // converting out of range.
    std::int64_t n = 0;
    if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
        n = static_cast<std::int64_t>(truncated);
    if (n == 1)
        return "1 second";
    return std::to_string(n) + " seconds";
}

} // namespace nvr
