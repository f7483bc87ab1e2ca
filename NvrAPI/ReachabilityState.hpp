#pragma once

#include "NvrAPI/NVRUserRole.hpp"
#include "NvrAPI/OfflineReason.hpp"

#include <optional>

namespace nvr {

// Whether an NVR can be reached, as the service tracking it last saw.
class ReachabilityState {
public:
    enum class Kind { online, offline, unknown, probing, unauthorized };

    static ReachabilityState online(NVRUserRole role) noexcept { return {Kind::online, role, std::nullopt}; }
    static ReachabilityState offline(OfflineReason reason) noexcept { return {Kind::offline, std::nullopt, reason}; }
    static ReachabilityState unknown() noexcept { return {Kind::unknown, std::nullopt, std::nullopt}; }
    static ReachabilityState probing() noexcept { return {Kind::probing, std::nullopt, std::nullopt}; }
    static ReachabilityState unauthorized() noexcept { return {Kind::unauthorized, std::nullopt, std::nullopt}; }

    Kind kind() const noexcept { return kind_; }
    bool isOnline() const noexcept { return kind_ == Kind::online; }
    // The signed-in user's role while online; absent in every other state.
    std::optional<NVRUserRole> role() const noexcept { return role_; }
    bool isAdmin() const noexcept { return role_ == NVRUserRole::admin; }
    // The reason while offline; absent in every other state.
    std::optional<OfflineReason> offlineReason() const noexcept { return reason_; }

    bool operator==(const ReachabilityState&) const = default;

private:
    ReachabilityState(Kind kind, std::optional<NVRUserRole> role, std::optional<OfflineReason> reason) noexcept
        : kind_(kind), role_(role), reason_(reason) {}

    Kind kind_;
    std::optional<NVRUserRole> role_;
    std::optional<OfflineReason> reason_;
};

} // namespace nvr
