#include "NvrAPI/VideoFrame.hpp"

namespace nvr {

platform::Date dateFromFrameTimestamp(std::uint64_t filetimeTicks) {
    return platform::Date::fromUnix(static_cast<double>(filetimeTicks) / 10000000.0 - 11644473600.0);
}

VideoFrame VideoFrameMaker::make(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp,
                                 bool isKeyframe, platform::ContinuousInstant arrival) {
    VideoFrame frame;
    frame.sequence = next_++;
    frame.isKeyFrame = isKeyframe;
    // An arrival stamped before the origin (a clock handed in by a caller) counts as 0, not as a huge number.
    const auto elapsed = (arrival - origin_).count();
    frame.arrivalMonotonicNanos = elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
    frame.date = dateFromFrameTimestamp(timestamp);
    frame.payload = length == 0 ? ByteBuffer() : ByteBuffer::copying(pointer, length);
    return frame;
}

} // namespace nvr
