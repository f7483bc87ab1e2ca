/*
 * Converts RTSPDriver to and from raw numbers, display labels and JSON; decoding JSON goes through
 * the bounds-checked raw lookup.
 */
#include "NvrAPI/RTSPDriver.hpp"

#include "NvrAPI/CameraOptionsJson.hpp"

#include <boost/json/value.hpp>

namespace nvr {

std::optional<RTSPDriver> rtspDriverFromRaw(std::int64_t raw) {
    // Rejects negatives and numbers past the last case, e.g. 3; inside the range a position equals
    // the raw value.
    if (raw < 0 || raw >= static_cast<std::int64_t>(allRTSPDrivers.size()))
        return std::nullopt;
    return allRTSPDrivers[static_cast<std::size_t>(raw)];
}

std::string_view displayName(RTSPDriver driver) {
    switch (driver) {
    case RTSPDriver::live555:
        return "Live555";
    case RTSPDriver::ffmpeg:
        return "ffmpeg";
    case RTSPDriver::vantorix:
        return "Vantorix";
    }
    return {};
}

boost::json::value toJson(RTSPDriver driver) {
    return rawValue(driver);
}

RTSPDriver rtspDriverFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "RTSPDriver", rtspDriverFromRaw);
}

} // namespace nvr
