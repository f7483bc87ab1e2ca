#pragma once

// Little-endian integers of the media file formats (MJPEG recording file, thumbnail store).

#include <cstdint>
#include <vector>

namespace nvr::little_endian {

// Appends the low `width` bytes of `value`, least significant first.
inline void append(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// Reads `width` bytes (at most 8) at `in`, least significant first.
inline std::uint64_t read(const std::uint8_t* in, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

} // namespace nvr::little_endian
