/*
 * JSON coding and display text for codecs and picture sizes. A codec is written as an object with
 * one key from a fixed list, where the key's index equals the enum value; dimensions are a
 * two-field integer object.
 */
#include "NvrAPI/LiveVideoFormat.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <boost/json/object.hpp>

namespace nvr {

namespace {
// Indexed by the CodecType value, so the order must match the enum and allCodecTypes.
constexpr std::array<std::string_view, 3> kKeys{"jpeg", "h264", "h265"};
constexpr std::array<std::string_view, 3> kDescriptions{"JPEG", "H.264", "H.265"};
} // namespace

std::string_view description(CodecType codec) {
    return kDescriptions.at(static_cast<std::size_t>(codec));
}

boost::json::value toJson(CodecType codec) {
    return platform::JsonObjectBuilder()
        .add(kKeys.at(static_cast<std::size_t>(codec)), boost::json::object())
        .buildValue();
}

CodecType codecTypeFromJson(const boost::json::value& json) {
    platform::JsonValueReader value(json);
    platform::JsonObjectReader o(value);
    std::optional<std::size_t> found;
    int count = 0;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (o.contains(kKeys[i])) {
            found = i;
            ++count;
        }
    }
    // Counting all three names rejects both {} and {"jpeg":{}, "h264":{}}; when the count is 1,
    // found is always set.
    if (count != 1)
        value.throwTypeMismatch("CodecType", "Invalid number of keys found, expected one.");
    // The case's value must be an object; what it holds does not matter.
    (void)o.at(kKeys[*found]).as<platform::JsonObjectReader>();
    return allCodecTypes[*found];
}

std::string Dimensions::description() const {
    return std::to_string(width) + "x" + std::to_string(height);
}

boost::json::value toJson(const Dimensions& dimensions) {
    return platform::JsonObjectBuilder().add("width", dimensions.width).add("height", dimensions.height).buildValue();
}

Dimensions dimensionsFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    // Both members must be present integers; a missing or mistyped one fails through the reader.
    return {o.required<std::int64_t>("width"), o.required<std::int64_t>("height")};
}

} // namespace nvr
