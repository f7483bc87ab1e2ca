#pragma once

// One adjustable setting of a camera type and the values it allows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

// One allowed value: `value` is what a camera record stores, `name` the label shown for it.
struct CapabilityEnum {
    // Without a name the label is the value itself.
    CapabilityEnum(std::optional<std::string> name, std::string value)
        : name(name ? std::move(*name) : value), value(std::move(value)) {}

    std::string name;
    std::string value;
};

// A camera type's setting: its allowed values in catalogue order (possibly none) and the value a camera
// takes when its own is not allowed. The transport's capability record implements it; camera types hold
// implementations through this interface.
class CapabilityRepresentable {
public:
    virtual ~CapabilityRepresentable() = default;

    virtual std::string defaultString() const = 0;
    virtual void setDefaultString(std::string value) = 0;
    virtual const std::vector<CapabilityEnum>& enums() const = 0;
    virtual void setEnums(std::vector<CapabilityEnum> enums) = 0;

    // True when some allowed value equals `text` as Unicode text (canonically equivalent texts are equal);
    // false when nothing is allowed.
    bool validate(std::string_view text) const;
    // `text` when present and allowed, else `defaultString()`.
    std::string validatedValue(const std::optional<std::string>& text) const;
};

} // namespace nvr
