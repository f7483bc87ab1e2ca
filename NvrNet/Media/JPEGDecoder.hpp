#pragma once

#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrNet/Media/Frame.hpp"
#include "NvrNet/Media/PixelBufferCache.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

namespace nvr {

// A decoder from the bytes of one JPEG file to a BGRA pixel buffer (alpha 255) of its own and the picture
// size; no state is visible between calls. Safe on any thread at once; each thread keeps one libjpeg-turbo handle for
// its lifetime.
class JPEGDecoder {
public:
    static constexpr std::string_view errorDomain = "JPEGDecoder";
    // Code 1: the bytes hold no decodable JPEG picture (damaged, truncated or another format).
    static constexpr std::string_view imageFailureText = "Failed to create CGImage from JPEG data";
    // Code 2: no pixel buffer of the picture's size could be had.
    static constexpr std::string_view bufferFailureText = "Failed to create CVPixelBuffer";

    // Idle pixel buffers that each decoding thread keeps for its next pictures.
    static constexpr std::size_t reusedBuffersPerThread = 2;

    // Throws DomainError of errorDomain with code 1 or 2 and the texts above.
    static std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions> decode(std::span<const std::uint8_t> data);
    // The same, drawn into a buffer from `buffers` (which gets it back when the picture's last holder lets go)
    // instead of the calling thread's own.
    static std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions> decode(std::span<const std::uint8_t> data,
                                                                             PixelBufferCache& buffers);
};

} // namespace nvr
