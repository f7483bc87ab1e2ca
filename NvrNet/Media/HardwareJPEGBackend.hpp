#pragma once

// The slot for a hardware JPEG decoder: a session per stream format that decodes pictures into BGRA
// pixel buffers. Linux offers no such service that this program relies on, so the default backend makes
// sessions and refuses every picture as an unsupported data format, which sends the hybrid decoder to
// software on its first picture.

#include "NvrNet/Media/PixelBuffer.hpp"
#include "NvrNet/Media/SampleBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace nvr {

class HardwareJPEGSession {
public:
    virtual ~HardwareJPEGSession() = default;

    // Called once per submitted picture, on any thread: status 0 with the picture, or a failure status.
    using OutputHandler = std::function<void(std::int32_t status, PixelBufferRef image)>;

    // Submits one picture. A non-zero result refuses it at once and `handler` is never called; otherwise
    // `handler` is called exactly once, now or later.
    virtual std::int32_t decodeFrame(const SampleBuffer& sample, OutputHandler handler) = 0;
};

class HardwareJPEGBackend {
public:
    virtual ~HardwareJPEGBackend() = default;

    struct SessionResult {
        std::int32_t status = 0;
        std::shared_ptr<HardwareJPEGSession> session; // null unless status is 0
    };
    // A session for pictures of `format`.
    virtual SessionResult makeSession(const FormatDescription& format) = 0;

    // The backend of this platform (see above).
    static std::shared_ptr<HardwareJPEGBackend> platformDefault();
};

} // namespace nvr
