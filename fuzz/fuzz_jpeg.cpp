// JPEG bytes from cameras and files: the marker walk that reads the picture size, the diagnostic
// description, and the decoder itself. Properties: the walk throws only its own error, the description
// always names the length, and a picture the decoder accepts is the size it reports, in opaque BGRA.
#include "NvrNet/Media/JPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/JpegTools.hpp"
#include "NvrNet/Media/TurboJpeg.hpp"
#include "NvrNet/Media/VideoFrameAnalyzer.hpp"

#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Behind a reader offset, as buffers arrive from the network.
    std::vector<std::uint8_t> padded(size + 1);
    padded[0] = 0xFF;
    std::copy(data, data + size, padded.begin() + 1);
    const nvr::ByteBuffer buffer = nvr::ByteBuffer(std::move(padded)).slice(1, size);

    try {
        const auto dimensions = nvr::JpegTools::validateAndGetJPEGDimensions(buffer);
        check(dimensions.width > 0 && dimensions.height > 0 && dimensions.width <= 65535 && dimensions.height <= 65535);
    } catch (const nvr::JpegTools::JPEGValidationError&) {
    }

    const auto text = nvr::VideoFrameAnalyzer::describeJpegPayload(buffer);
    check(text.rfind("jpeg len=" + std::to_string(size) + " ", 0) == 0);

    // Large claimed sizes are refused or cut short by the decoder's own limits; keeping the fuzzed
    // pictures small keeps every run fast.
    const auto header = nvr::turbojpeg::readHeader(buffer.data(), buffer.size());
    if (header && header->width * header->height <= 1 << 20) {
        try {
            const auto [decoded, dimensions] = nvr::JPEGDecoder::decode(buffer.bytes());
            const auto& pixels = *decoded->buffer();
            check(dimensions == *header);
            check(pixels.width() == dimensions.width && pixels.height() == dimensions.height);
            check(pixels.pixelFormat() == nvr::PixelBuffer::formatBGRA && pixels.lockCount() == 0);
            nvr::PixelBuffer::ReadLock lock(pixels);
            for (std::int64_t y = 0; y < dimensions.height; y += 1 + dimensions.height / 8) {
                const auto* row = lock.baseAddress() + static_cast<std::size_t>(y) * pixels.bytesPerRow();
                for (std::int64_t x = 0; x < dimensions.width; ++x) {
                    check(row[4 * x + 3] == 255);
                }
            }
        } catch (const nvr::DomainError& error) {
            check(error.domain() == "JPEGDecoder" && error.code() == 1);
        }
    }
    return 0;
}
