#pragma once

// One camera type as the recorder describes it: its identifier and the capabilities (settings) it supports.

#include "NvrAPI/CameraType.hpp"
#include "NvrAPI/Capability.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace nvr {

// One allowed value of a capability: "id" is the value, "name" its label.
struct EnumDTO {
    std::string id;
    std::string name;
    bool operator==(const EnumDTO&) const = default;
};

struct CapabilityDTO {
    std::string param;                              // "param": the setting's name
    std::string friendlyName;                       // "friendlyName"
    std::string kind;                               // "kind", e.g. "StringEnum"
    std::optional<std::string> defaultValue;        // "default": always a JSON string on the wire
    std::optional<bool> optional;                   // "optional"
    std::optional<std::vector<EnumDTO>> enumValues; // "enum"
    bool operator==(const CapabilityDTO&) const = default;
};

enum class CapabilityKind { bool_, int_, string, stringEnum };

// A selectable setting of a camera type.
class Capability final : public CapabilityRepresentable {
public:
    Capability(CapabilityKind kind, std::optional<std::int64_t> defaultInt, std::string defaultString, bool isOptional,
               bool isReadOnly, std::vector<CapabilityEnum> enums)
        : kind(kind), defaultInt(defaultInt), isOptional(isOptional), isReadOnly(isReadOnly),
          defaultString_(std::move(defaultString)), enums_(std::move(enums)) {}

    CapabilityKind kind;
    std::optional<std::int64_t> defaultInt;
    bool isOptional;
    bool isReadOnly;

    std::string defaultString() const override { return defaultString_; }
    void setDefaultString(std::string value) override { defaultString_ = std::move(value); }
    const std::vector<CapabilityEnum>& enums() const override { return enums_; }
    void setEnums(std::vector<CapabilityEnum> enums) override { enums_ = std::move(enums); }

    bool operator==(const Capability& other) const;

private:
    std::string defaultString_;
    std::vector<CapabilityEnum> enums_;
};

struct CameraTypePayload {
    std::string ver;
    std::string name; // the camera type's identifier
    std::vector<CapabilityDTO> capabilities;

    bool operator==(const CameraTypePayload&) const = default;

    CameraTypeValue toDomain() const;

    // The selectable setting `param` of a type: only a capability of kind "StringEnum" gives one.
    static std::optional<Capability> capability(std::string_view param,
                                                const std::map<std::string, CapabilityDTO, std::less<>>& byName);
};

// Fail with platform::JsonDecodeError when a required key is missing or null or a value has another JSON type.
EnumDTO readJson(const platform::JsonValueReader& reader, std::type_identity<EnumDTO>);
CapabilityDTO readJson(const platform::JsonValueReader& reader, std::type_identity<CapabilityDTO>);
CameraTypePayload readJson(const platform::JsonValueReader& reader, std::type_identity<CameraTypePayload>);
CameraTypePayload cameraTypePayloadFromJson(const boost::json::value& json);

} // namespace nvr
