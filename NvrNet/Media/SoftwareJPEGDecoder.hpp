#pragma once

#include "NvrNet/Media/Frame.hpp"
#include "NvrNet/Media/PixelBuffer.hpp"
#include "Platform/Async/Serialized.hpp"

#include <memory>

namespace nvr {

// Decodes JPEG samples with libjpeg-turbo into BGRA-layout pixel buffers (the fourth byte is not set
// to anything in particular) taken from a pool that follows the picture size. Serialized: one picture at
// a time.
class SoftwareJPEGDecoder : public platform::SerializedObject {
public:
    // Pooled buffers of the current size that stay ready between pictures.
    static constexpr std::size_t minimumPoolBufferCount = 3;

    explicit SoftwareJPEGDecoder(const asio::any_io_executor& executor) : SerializedObject(executor) {}

    // Reads the sample's bytes in place. Fails with JPEGDecoderError: missingDataBuffer (no bytes),
    // imageSourceCreationFailed (no JPEG header), pixelBufferAllocationFailed, imageDecodeFailed (the
    // picture's data is damaged, truncated or unsupported; no half-drawn buffer is ever returned).
    asio::awaitable<SendableCVPixelBuffer> decode(SendableCMSampleBuffer sample);

    // For inspection while no decode runs: the current pool (null before the first picture, or when the
    // last size could not be had) and the size it was made for.
    std::shared_ptr<PixelBufferPool> pixelBufferPool() const { return pixelBufferPool_; }
    Dimensions poolDimensions() const { return poolDimensions_; }

private:
    SendableCVPixelBuffer decodeNow(const SampleBuffer& sample);

    std::shared_ptr<PixelBufferPool> pixelBufferPool_;
    Dimensions poolDimensions_{0, 0};
};

} // namespace nvr
