#pragma once

#include <boost/json/fwd.hpp>

#include <string>

namespace nvr {

// A stored camera position as the recorder lists it; `id` is what recalls or removes it.
struct PTZPreset {
    std::string id;
    std::string name;

    bool operator==(const PTZPreset&) const = default;
};

// {"Id": text, "Name": text}: both required texts (keys case-sensitive); other keys are ignored.
boost::json::value toJson(const PTZPreset& preset);
PTZPreset ptzPresetFromJson(const boost::json::value& json);

} // namespace nvr
