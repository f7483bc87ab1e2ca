/*
 * Checks a text against a capability's allowed values by Unicode canonical equivalence, and falls
 * back to the capability's default when the text is absent or not allowed.
 */
#include "NvrAPI/Capability.hpp"

#include "Platform/Text/Unicode.hpp"

namespace nvr {

bool CapabilityRepresentable::validate(std::string_view text) const {
    for (const auto& allowed : enums())
        if (platform::canonicallyEquivalent(allowed.value, text))
            return true;
    return false;
}

std::string CapabilityRepresentable::validatedValue(const std::optional<std::string>& text) const {
    if (text && validate(*text))
        return *text;
    return defaultString();
}

} // namespace nvr
