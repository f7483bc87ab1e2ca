#pragma once

// How a video stream is coded: codec, picture size and the codec's parameter sets.

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

enum class CodecType { jpeg, h264, h265 };

inline constexpr std::array allCodecTypes{CodecType::jpeg, CodecType::h264, CodecType::h265};

// "JPEG", "H.264", "H.265".
std::string_view description(CodecType codec);
// {"h264": {}}: one member named after the case, whose value is an object (its content ignored). Other
// members are ignored; none or several of the three names fail with a type mismatch.
boost::json::value toJson(CodecType codec);
CodecType codecTypeFromJson(const boost::json::value& json);

struct Dimensions {
    std::int64_t width = 0;
    std::int64_t height = 0;

    // "1920x1080".
    std::string description() const;
    bool isPositive() const { return width > 0 && height > 0; }

    bool operator==(const Dimensions&) const = default;
};

// {"width": Int64, "height": Int64}, both required.
boost::json::value toJson(const Dimensions& dimensions);
Dimensions dimensionsFromJson(const boost::json::value& json);

struct LiveVideoFormat {
    CodecType codec = CodecType::jpeg;
    Dimensions dimensions;
    // In decoder order (H.264: SPS, PPS; H.265: VPS, SPS, PPS), non-empty sets only. Absent for JPEG and
    // when the server sent none; absent differs from an empty list.
    std::optional<std::vector<std::vector<std::uint8_t>>> parameterSets;

    bool operator==(const LiveVideoFormat&) const = default;
};

} // namespace nvr
