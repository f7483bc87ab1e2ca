#pragma once

#include "NvrNet/Media/PixelBuffer.hpp"
#include "Platform/Async/Asio.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace nvr {

// Part of the extractor's interface for callers that name it; the extractor itself reports FFmpeg's own
// failures as FFmpegError.
enum class MP4FrameExtractorError { decodeFailed };

// A failure of an FFmpeg call: what() is the step and FFmpeg's own text for its error code.
class FFmpegError : public std::runtime_error {
public:
    FFmpegError(const std::string& step, int code);
    int code() const { return code_; }

private:
    int code_;
};

// The first picture of an MP4 clip held in memory, decoded at t = 0, turned upright as the track's display
// matrix says (in steps of 90 degrees), as BGRA pixels at the picture's own size. The clip passes through a
// private temporary file (O_EXCL, mode 0600) that is removed on every path. Decoding runs off the caller's
// thread. Throws FFmpegError, or std::system_error when the temporary file cannot be written.
asio::awaitable<PixelBufferRef> extractFrameFromMP4(std::vector<std::uint8_t> data);

} // namespace nvr
