/*
 * Decodes one JPEG sample per call on the serializer. decodeNow reads the header for the picture
 * size, makes a new pool whenever that size changes, takes a buffer and has libjpeg-turbo fill it.
 * It throws a JPEGDecoderError at the first step that fails.
 */
#include "NvrNet/Media/SoftwareJPEGDecoder.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/TurboJpeg.hpp"

namespace nvr {

asio::awaitable<SendableCVPixelBuffer> SoftwareJPEGDecoder::decode(SendableCMSampleBuffer sample) {
    return serialized([this, sample = std::move(sample)]() -> asio::awaitable<SendableCVPixelBuffer> {
        co_return decodeNow(sample.buffer);
    });
}

SendableCVPixelBuffer SoftwareJPEGDecoder::decodeNow(const SampleBuffer& sample) {
    const auto* bytes = sample.data.data();
    const auto size = sample.data.size();
    if (!bytes || size == 0) {
        throw JPEGDecoderError::missingDataBuffer();
    }
    const auto dimensions = turbojpeg::readHeader(bytes, size);
    if (!dimensions) {
        throw JPEGDecoderError::imageSourceCreationFailed();
    }
    // Buffers from an earlier pool stay valid after it is replaced; they are freed when their last
    // reference ends.
    if (!pixelBufferPool_ || poolDimensions_ != *dimensions) {
        pixelBufferPool_ = PixelBufferPool::create(dimensions->width, dimensions->height, minimumPoolBufferCount);
        poolDimensions_ = *dimensions;
    }
    auto buffer = pixelBufferPool_ ? pixelBufferPool_->createPixelBuffer() : nullptr;
    if (!buffer) {
        throw JPEGDecoderError::pixelBufferAllocationFailed();
    }
    // On failure the local `buffer` ends here, and its deleter returns it to the pool.
    if (!turbojpeg::decode(bytes, size, *buffer, turbojpeg::Layout::bgrx)) {
        throw JPEGDecoderError::imageDecodeFailed();
    }
    return SendableCVPixelBuffer(std::move(buffer));
}

} // namespace nvr
