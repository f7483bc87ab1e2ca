#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvr {

// What a user may do on an NVR. The raw value is the case's position.
enum class NVRUserRole : std::int64_t {
    admin = 0,
    viewer = 1,
};

inline constexpr std::array<NVRUserRole, 2> allNVRUserRoles{NVRUserRole::admin, NVRUserRole::viewer};

// No role for a number that names no case.
std::optional<NVRUserRole> nvrUserRoleFromRawValue(std::int64_t rawValue) noexcept;
constexpr std::int64_t rawValue(NVRUserRole role) noexcept {
    return static_cast<std::int64_t>(role);
}
std::string_view displayName(NVRUserRole role) noexcept;

} // namespace nvr
