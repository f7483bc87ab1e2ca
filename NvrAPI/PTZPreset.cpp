/*
 * Converts a PTZ preset to a JSON object with keys Id and Name, and reads one back, through the
 * platform JSON builder and object reader.
 */
#include "NvrAPI/PTZPreset.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

namespace nvr {

boost::json::value toJson(const PTZPreset& preset) {
    return platform::JsonObjectBuilder().add("Id", preset.id).add("Name", preset.name).buildValue();
}

PTZPreset ptzPresetFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    PTZPreset preset;
    preset.id = o.required<std::string>("Id");
    preset.name = o.required<std::string>("Name");
    return preset;
}

} // namespace nvr
