#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

// Why an NVR is considered unreachable.
class OfflineReason {
public:
    enum class Kind { serverError, network, timeout, certificateMismatch };

    static OfflineReason serverError(std::int64_t status) noexcept { return {Kind::serverError, status}; }
    static OfflineReason network() noexcept { return {Kind::network, 0}; }
    static OfflineReason timeout() noexcept { return {Kind::timeout, 0}; }
    static OfflineReason certificateMismatch() noexcept { return {Kind::certificateMismatch, 0}; }

    Kind kind() const noexcept { return kind_; }
    // The HTTP status of serverError; absent for the other cases.
    std::optional<std::int64_t> status() const noexcept {
        return kind_ == Kind::serverError ? std::optional(status_) : std::nullopt;
    }

    // The case name, with the status for a server error: "network", "timeout", "certificateMismatch",
    // "serverError(status: 503)".
    std::string debugDescription() const;

    // Only serverError carries a status, and the factories leave it 0 for the other cases.
    bool operator==(const OfflineReason&) const = default;

private:
    OfflineReason(Kind kind, std::int64_t status) noexcept : kind_(kind), status_(status) {}

    Kind kind_;
    std::int64_t status_;
};

} // namespace nvr
