#pragma once

// The decoders' one road into libjpeg-turbo (TurboJPEG 2.x API): a decompressor handle per thread, made
// on the thread's first picture and kept for its lifetime.

#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrNet/Media/PixelBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace nvr::turbojpeg {

// The picture size from the JPEG header, or nothing when the header does not parse or gives a side that
// is not positive.
std::optional<Dimensions> readHeader(const std::uint8_t* data, std::size_t size);

enum class Layout {
    bgrx, // blue, green, red, and a fourth byte nobody reads
    bgra, // blue, green, red, alpha 255
};

// Decodes the whole picture into `target`, whose size must be the header's. False on any failure,
// warnings included: a picture that libjpeg would patch up (a truncated scan, corrupt data) is refused
// rather than shown half grey.
bool decode(const std::uint8_t* data, std::size_t size, PixelBuffer& target, Layout layout);

} // namespace nvr::turbojpeg
