#include "NvrNet/Media/JPEGDecoder.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/TurboJpeg.hpp"

namespace nvr {

namespace {

DomainError decoderError(std::int64_t code, std::string_view text) {
    return DomainError(std::string(JPEGDecoder::errorDomain), code, std::string(text));
}

} // namespace

std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions> JPEGDecoder::decode(std::span<const std::uint8_t> data) {
    const auto dimensions = turbojpeg::readHeader(data.data(), data.size());
    if (!dimensions) {
        throw decoderError(1, imageFailureText);
    }
    auto buffer = PixelBuffer::create(dimensions->width, dimensions->height, PixelBuffer::formatBGRA);
    if (!buffer) {
        throw decoderError(2, bufferFailureText);
    }
    if (!turbojpeg::decode(data.data(), data.size(), *buffer, turbojpeg::Layout::bgra)) {
        throw decoderError(1, imageFailureText);
    }
    return {std::make_shared<DecompressedBuffer>(std::move(buffer)), *dimensions};
}

} // namespace nvr
