#pragma once

// Which RTSP client the recorder uses for a camera. Raw values are the cases' positions.

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvr {

enum class RTSPDriver : std::int64_t { live555 = 0, ffmpeg = 1, vantorix = 2 };

inline constexpr std::array allRTSPDrivers{RTSPDriver::live555, RTSPDriver::ffmpeg, RTSPDriver::vantorix};

constexpr std::int64_t rawValue(RTSPDriver driver) {
    return static_cast<std::int64_t>(driver);
}
std::optional<RTSPDriver> rtspDriverFromRaw(std::int64_t raw);
std::string_view displayName(RTSPDriver driver);

// JSON: the raw value as a bare number in both directions; a number that names no case fails.
boost::json::value toJson(RTSPDriver driver);
RTSPDriver rtspDriverFromJson(const boost::json::value& json);

} // namespace nvr
