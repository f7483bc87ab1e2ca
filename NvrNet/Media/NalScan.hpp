#pragma once

#include "NvrAPI/ByteBuffer.hpp"

#include <cstddef>
#include <cstdint>

namespace nvr::NalScan {

// Four bytes at `bytes` as a big-endian unsigned 32-bit number.
inline std::int64_t readU32BE(const std::uint8_t* bytes) {
    return (std::int64_t{bytes[0]} << 24) | (std::int64_t{bytes[1]} << 16) | (std::int64_t{bytes[2]} << 8) |
           std::int64_t{bytes[3]};
}

// Whether a length-prefixed H.265 access unit (4-byte big-endian lengths, no start codes) holds an IDR
// picture (types 19 and 20). Clean random access (21) does not count here. Stops with false at the first
// non-random-access picture or at any length that does not fit the bytes that are there.
bool isH265IDR_HVCC(const ByteBuffer& buffer);

} // namespace nvr::NalScan
