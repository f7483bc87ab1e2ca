/*
 * Routes each picture to the hardware or the software decoder within one serialized operation,
 * with isHardwareDoomed_ holding the switch.
 */
#include "NvrNet/Media/HybridJPEGDecoder.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"

namespace nvr {

asio::awaitable<SendableCVPixelBuffer> HybridJPEGDecoder::decode(SendableCMSampleBuffer sample) {
    return serialized([this, sample = std::move(sample)]() { return decodeOnStrand(sample); });
}

asio::awaitable<void> HybridJPEGDecoder::reset() {
    return serialized([this]() -> asio::awaitable<void> {
        isHardwareDoomed_ = false;
        co_return;
    });
}

asio::awaitable<SendableCVPixelBuffer> HybridJPEGDecoder::decodeOnStrand(SendableCMSampleBuffer sample) {
    if (isHardwareDoomed_) {
        co_return co_await softwareDecoder_.decode(std::move(sample));
    }
    bool unsupported = false;
    try {
        // A copy goes to the hardware so that the same sample is still available for the software
        // fallback.
        co_return co_await hardwareDecoder_.decode(sample);
    } catch (const JPEGDecoderError& error) {
        // Only hardwareRejection(-12910) switches to software. For example, hardwareRejection(-1)
        // or sessionCreationFailed is rethrown, and the next picture tries the hardware again.
        if (error.kind() != JPEGDecoderError::Kind::hardwareRejection ||
            error.status() != JPEGDecoderError::unsupportedDataFormatStatus) {
            throw;
        }
        unsupported = true;
    }
    // co_await is not allowed inside a handler, so the switch to software happens here.
    if (unsupported) {
        isHardwareDoomed_ = true;
    }
    co_return co_await softwareDecoder_.decode(std::move(sample));
}

} // namespace nvr
