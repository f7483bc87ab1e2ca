#pragma once

#include "NvrAPI/NVRCameraAccess.hpp"
#include "NvrAPI/NVRUserRole.hpp"

#include <cstdint>
#include <string>

namespace nvr {

// One account on an NVR, identified by `id`, a global identifier (NVR id in the upper 32 bits).
struct NVRUser {
    std::int64_t id = 0;
    std::string username;
    // Carried so that adding or changing the account can send it; never log a user record.
    std::string password;
    NVRUserRole role = NVRUserRole::viewer;
    NVRCameraAccess cameraAccess = NVRCameraAccess::all();

    // The account's id on its NVR.
    std::int32_t remoteId() const noexcept;

    bool operator==(const NVRUser&) const = default;
};

} // namespace nvr
