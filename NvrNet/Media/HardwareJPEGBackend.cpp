#include "NvrNet/Media/HardwareJPEGBackend.hpp"

#include "NvrNet/Media/JPEGDecoderError.hpp"

namespace nvr {

namespace {

class UnsupportedSession final : public HardwareJPEGSession {
public:
    std::int32_t decodeFrame(const SampleBuffer&, OutputHandler) override {
        return JPEGDecoderError::unsupportedDataFormatStatus;
    }
};

// Refusing the session itself would never move the hybrid decoder to software (only a picture's
// rejection does), so sessions are made and every picture is rejected.
class UnsupportedBackend final : public HardwareJPEGBackend {
public:
    SessionResult makeSession(const FormatDescription&) override { return {0, std::make_shared<UnsupportedSession>()}; }
};

} // namespace

std::shared_ptr<HardwareJPEGBackend> HardwareJPEGBackend::platformDefault() {
    static const auto backend = std::make_shared<UnsupportedBackend>();
    return backend;
}

} // namespace nvr
