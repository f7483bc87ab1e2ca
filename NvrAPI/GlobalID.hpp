#pragma once

#include <cstdint>
#include <string>

namespace nvr {

// A record's 64-bit identifier: the owning NVR's id in the upper 32 bits, the record's id on that NVR in
// the lower 32 bits, both read as signed 32-bit integers.
namespace GlobalID {

struct Parts {
    std::int32_t nvrId = 0;
    std::int32_t remoteId = 0;
    bool operator==(const Parts&) const = default;
};

constexpr std::int64_t pack(std::int32_t nvrId, std::int32_t remoteId) noexcept {
    // Through unsigned bits: the lower half must not sign-extend over the NVR id.
    auto bits = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(nvrId)) << 32) |
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(remoteId));
    return static_cast<std::int64_t>(bits);
}

constexpr std::int32_t nvrId(std::int64_t id) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32));
}

constexpr std::int32_t remoteId(std::int64_t id) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(id)));
}

constexpr Parts unpack(std::int64_t id) noexcept {
    return {nvrId(id), remoteId(id)};
}

// "nvrId:remoteId" in decimal, e.g. "1:5" or "-1:-1".
std::string str(std::int64_t id);

} // namespace GlobalID

} // namespace nvr
