#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace nvr {

// Cuts JPEG pictures out of an MJPEG stream purely by their start-of-image (FF D8) and end-of-image (FF D9)
// markers; boundaries, part headers and anything else between pictures are dropped. A marker is seen only
// when both of its bytes arrive in the same piece. Used by one input at a time.
class JPEGStreamParser {
public:
    // 8 MiB: a stream that never closes its picture must not grow memory without end.
    static constexpr std::size_t defaultMaxPictureSize = 8u * 1024 * 1024;

    explicit JPEGStreamParser(std::size_t maxPictureSize = defaultMaxPictureSize);

    // The pictures that this piece completed, in stream order, each from its FF D8 through its FF D9. A
    // picture that grows past the size cap is dropped (one error line is logged) and the parser looks for
    // the next FF D8.
    std::vector<ByteBuffer> feed(std::span<const std::uint8_t> piece);

    bool inJPEG() const { return inJPEG_; }
    std::size_t maxPictureSize() const { return maxPictureSize_; }
    std::size_t droppedPictureCount() const { return dropped_; }

private:
    // False (and the picture dropped) when the bytes would take the picture past the cap.
    bool append(const std::uint8_t* bytes, std::size_t count);

    std::vector<std::uint8_t> accumulator_;
    bool inJPEG_ = false;
    std::size_t maxPictureSize_;
    std::size_t dropped_ = 0;
    platform::SystemLog log_{"Pellucam", "JPEGStreamParser"};
};

} // namespace nvr
