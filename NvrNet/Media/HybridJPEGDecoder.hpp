#pragma once

#include "NvrNet/Media/HardwareJPEGDecoder.hpp"
#include "NvrNet/Media/SoftwareJPEGDecoder.hpp"

#include <memory>

namespace nvr {

// Tries the hardware decoder and, once the hardware has said it cannot handle the data format
// (hardwareRejection(-12910)), decodes every later picture in software until reset(). Serialized.
class HybridJPEGDecoder : public platform::SerializedObject {
public:
    explicit HybridJPEGDecoder(const asio::any_io_executor& executor,
                               std::shared_ptr<HardwareJPEGBackend> backend = HardwareJPEGBackend::platformDefault())
        : SerializedObject(executor), hardwareDecoder_(executor, std::move(backend)), softwareDecoder_(executor) {}

    // The errors of the decoder that decides: any other hardware rejection is passed on and the next
    // picture tries the hardware again; after the switch, a software failure is passed on and the decoder
    // stays in software.
    asio::awaitable<SendableCVPixelBuffer> decode(SendableCMSampleBuffer sample);
    // Sends the next picture to the hardware again.
    asio::awaitable<void> reset();

    // For inspection while no operation runs.
    bool isHardwareDoomed() const { return isHardwareDoomed_; }
    const HardwareJPEGDecoder& hardwareDecoder() const { return hardwareDecoder_; }
    const SoftwareJPEGDecoder& softwareDecoder() const { return softwareDecoder_; }

private:
    asio::awaitable<SendableCVPixelBuffer> decodeOnStrand(SendableCMSampleBuffer sample);

    HardwareJPEGDecoder hardwareDecoder_;
    SoftwareJPEGDecoder softwareDecoder_;
    bool isHardwareDoomed_ = false;
};

} // namespace nvr
