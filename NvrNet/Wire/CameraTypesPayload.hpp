#pragma once

// The recorder's brand tree of camera types: brands, their models and the type id per streaming mode.

#include "NvrAPI/CameraType.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <map>
#include <string>
#include <type_traits>
#include <vector>

namespace nvr {

struct CameraTypesPayload {
    struct Mode {
        std::string name; // "JPEG", "MJPEG", "H264", "RTSP", "ONVIF"; other names are skipped
        std::string id;
        bool operator==(const Mode&) const = default;
    };
    struct Model {
        std::string name;
        std::vector<Mode> modes;
        bool operator==(const Model&) const = default;
    };
    struct Brand {
        std::string name;
        std::vector<Model> models;
        bool operator==(const Brand&) const = default;
    };

    std::string ver;
    std::vector<Brand> brands;

    bool operator==(const CameraTypesPayload&) const = default;

    // Brand name -> brand. A later brand, model or mode of the same name replaces the earlier one whole.
    std::map<std::string, CameraBrand> toDomain() const;
};

// Fails with platform::JsonDecodeError when a key is missing or null or a value has another JSON type.
CameraTypesPayload cameraTypesPayloadFromJson(const boost::json::value& json);
CameraTypesPayload readJson(const platform::JsonValueReader& reader, std::type_identity<CameraTypesPayload>);

} // namespace nvr
