/*
 * Gets a user's on-NVR id by passing its global id to GlobalID.
 */
#include "NvrAPI/NVRUser.hpp"

#include "NvrAPI/GlobalID.hpp"

namespace nvr {

std::int32_t NVRUser::remoteId() const noexcept {
    return GlobalID::remoteId(id);
}

} // namespace nvr
