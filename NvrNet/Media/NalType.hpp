#pragma once

#include <cstdint>
#include <optional>

namespace nvr {

// The H.264 NAL unit types by name; the raw values are the standard's type numbers.
enum class NalType : std::uint8_t {
    Unspecified = 0,
    NonIDRSlice = 1,
    PartitionA = 2,
    PartitionB = 3,
    PartitionC = 4,
    IDR = 5,
    SEI = 6,
    SPS = 7,
    PPS = 8,
    UnitDelimiter = 9,
    EOSeq = 10,
    OEStream = 11,
    Filler = 12,
    SPExt = 13,
    Prefix = 14,
    Subset = 15,
    AuxPicture = 19,
    SliceExt = 20,
};

// Nothing for 16, 17, 18 and anything above 20.
constexpr std::optional<NalType> nalTypeFromRaw(std::uint8_t raw) {
    if (raw <= 15 || raw == 19 || raw == 20) {
        return static_cast<NalType>(raw);
    }
    return std::nullopt;
}

} // namespace nvr
