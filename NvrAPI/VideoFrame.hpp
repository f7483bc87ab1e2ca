#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "Platform/Async/ContinuousClock.hpp"
#include "Platform/Time/Date.hpp"

#include <cstdint>

namespace nvr {

// One received frame. The payload is shared, never copied, as the frame moves between threads.
struct VideoFrame {
    std::uint64_t sequence = 0; // frames handed on before this one in the same session
    bool isKeyFrame = false;
    std::uint64_t arrivalMonotonicNanos = 0; // since the receiving side was created, on the continuous clock
    platform::Date date;                     // the server's stamp
    ByteBuffer payload;
};

// The instant of a FILETIME stamp (100 ns units since 1601-01-01 UTC), through seconds since 1970 in doubles.
platform::Date dateFromFrameTimestamp(std::uint64_t filetimeTicks);

// Turns the borrowed payloads of one session's receiver calls into frames: counts them, stamps their arrival
// against the moment the maker was created, and copies each payload once.
class VideoFrameMaker {
public:
    explicit VideoFrameMaker(platform::ContinuousInstant origin = platform::ContinuousClock::now()) : origin_(origin) {}

    VideoFrame make(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp, bool isKeyframe,
                    platform::ContinuousInstant arrival = platform::ContinuousClock::now());

    std::uint64_t framesMade() const { return next_; }

private:
    platform::ContinuousInstant origin_;
    std::uint64_t next_ = 0;
};

} // namespace nvr
