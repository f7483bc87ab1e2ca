#pragma once

#include "NvrNet/Media/Frame.hpp"
#include "NvrNet/Media/HardwareJPEGBackend.hpp"
#include "Platform/Async/Serialized.hpp"

#include <memory>
#include <optional>

namespace nvr {

// Decodes JPEG samples through a hardware backend, keeping one session for as long as the samples'
// format stays the same. Serialized: one picture at a time.
class HardwareJPEGDecoder : public platform::SerializedObject {
public:
    explicit HardwareJPEGDecoder(const asio::any_io_executor& executor,
                                 std::shared_ptr<HardwareJPEGBackend> backend = HardwareJPEGBackend::platformDefault())
        : SerializedObject(executor), backend_(std::move(backend)) {}

    // Fails with JPEGDecoderError: missingFormatDescription, sessionCreationFailed(status) (the previous
    // session, if any, is kept) or hardwareRejection(status).
    asio::awaitable<SendableCVPixelBuffer> decode(SendableCMSampleBuffer sample);

    // For inspection while no decode runs: the format the current session was made for.
    const std::optional<FormatDescription>& currentFormat() const { return currentFormat_; }

private:
    asio::awaitable<SendableCVPixelBuffer> decodeOnStrand(SampleBuffer sample);
    static asio::awaitable<PixelBufferRef> performHardwareDecode(std::shared_ptr<HardwareJPEGSession> session,
                                                                 SampleBuffer sample);

    std::shared_ptr<HardwareJPEGBackend> backend_;
    std::shared_ptr<HardwareJPEGSession> session_;
    std::optional<FormatDescription> currentFormat_;
};

} // namespace nvr
