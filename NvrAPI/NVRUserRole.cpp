/*
 * Turns stored role numbers back into roles by scanning allNVRUserRoles, and gives each role its
 * display text.
 */
#include "NvrAPI/NVRUserRole.hpp"

namespace nvr {

// Example: 1 gives viewer; 2 or -1 matches no role and gives nullopt.
std::optional<NVRUserRole> nvrUserRoleFromRawValue(std::int64_t rawValue) noexcept {
    for (auto role : allNVRUserRoles) {
        if (nvr::rawValue(role) == rawValue) {
            return role;
        }
    }
    return std::nullopt;
}

std::string_view displayName(NVRUserRole role) noexcept {
    switch (role) {
    case NVRUserRole::admin:
        return "Admin";
    case NVRUserRole::viewer:
        return "Viewer";
    }
    return {};
}

} // namespace nvr
