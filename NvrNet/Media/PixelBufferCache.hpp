#pragma once

#include "NvrNet/Media/PixelBuffer.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace nvr {

// Pixel buffers of any size used again: a buffer handed out comes back when its last reference ends (on any
// thread) and is the first one handed out for its size and format next time. At most `maxIdleBuffers` idle
// buffers are kept; past that, the one idle the longest is freed, so a size that stopped coming (a camera gone,
// a resolution changed) does not hold memory. Buffers may outlive the cache; they are then freed normally.
//
// A picture's pixels are megabytes: fresh memory for each one costs a page fault per page, and giving it
// back to the kernel stalls every other thread of the process while their address translations are flushed.
class PixelBufferCache {
public:
    explicit PixelBufferCache(std::size_t maxIdleBuffers);
    ~PixelBufferCache();

    PixelBufferCache(const PixelBufferCache&) = delete;
    PixelBufferCache& operator=(const PixelBufferCache&) = delete;

    std::size_t maxIdleBuffers() const;

    // An idle buffer of that size and format, or a new one; null when PixelBuffer::create would give none.
    // Its bytes hold whatever was drawn into it last.
    PixelBufferRef take(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat = PixelBuffer::formatBGRA);

    // How many buffers are idle right now.
    std::size_t idleCount() const;

private:
    struct Idle;
    std::shared_ptr<Idle> idle_;
};

} // namespace nvr
