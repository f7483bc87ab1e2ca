#include "NvrNet/Media/JPEGDecoder.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/TurboJpeg.hpp"

namespace nvr {

namespace {

DomainError decoderError(std::int64_t code, std::string_view text) {
    return DomainError(std::string(JPEGDecoder::errorDomain), code, std::string(text));
}

// Each decoding thread keeps a couple of idle buffers. A picture's pixels come back here when the last frame
// holding them is gone, and the next picture of that size is drawn into them: fresh megabytes for every
// picture cost page faults, and unmapping them from the thread that dropped the frame stalls every decoding
// thread, so that decoding on several threads got slower per picture, not faster.
PixelBufferCache& threadBuffers() {
    thread_local PixelBufferCache buffers(JPEGDecoder::reusedBuffersPerThread);
    return buffers;
}

} // namespace

std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions> JPEGDecoder::decode(std::span<const std::uint8_t> data) {
    return decode(data, threadBuffers());
}

std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions> JPEGDecoder::decode(std::span<const std::uint8_t> data,
                                                                               PixelBufferCache& buffers) {
    const auto dimensions = turbojpeg::readHeader(data.data(), data.size());
    if (!dimensions) {
        throw decoderError(1, imageFailureText);
    }
    auto buffer = buffers.take(dimensions->width, dimensions->height);
    if (!buffer) {
        throw decoderError(2, bufferFailureText);
    }
    if (!turbojpeg::decode(data.data(), data.size(), *buffer, turbojpeg::Layout::bgra)) {
        throw decoderError(1, imageFailureText);
    }
    return {std::make_shared<DecompressedBuffer>(std::move(buffer)), *dimensions};
}

} // namespace nvr
