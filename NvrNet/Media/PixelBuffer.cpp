/*
 * Allocates pixel buffers after checking their size, and reuses them through a pool.
 * createPixelBuffer takes an idle buffer or allocates one, then hands it out in a shared pointer.
 * That pointer's deleter puts the buffer back into the pool's idle list, which it reaches through
 * a weak reference so buffers can outlive the pool.
 */
#include "NvrNet/Media/PixelBuffer.hpp"

#include <new>

namespace nvr {

namespace {

std::size_t alignedRow(std::size_t bytes) {
    // Rounds up to a multiple of rowAlignment: 100 pixels are 400 bytes, and (400 + 63) / 64 * 64
    // gives 448.
    return (bytes + PixelBuffer::rowAlignment - 1) / PixelBuffer::rowAlignment * PixelBuffer::rowAlignment;
}

} // namespace

std::unique_ptr<PixelBuffer> PixelBuffer::allocate(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat,
                                                   std::size_t bytesPerRow) {
    // Dividing instead of multiplying keeps width * height within maxPixelCount without overflow:
    // 8192 x 8192 passes, 8192 x 8193 does not.
    if (width < 0 || height < 0 || width > maxPixelCount || height > maxPixelCount ||
        (width != 0 && height > maxPixelCount / width)) {
        return nullptr;
    }
    const auto rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    if (bytesPerRow == 0) {
        bytesPerRow = alignedRow(rowBytes);
    } else if (bytesPerRow < rowBytes || bytesPerRow > alignedRow(rowBytes) + (std::size_t{1} << 20)) {
        return nullptr;
    }
    std::unique_ptr<std::uint8_t[]> bytes;
    const auto size = bytesPerRow * static_cast<std::size_t>(height);
    // A zero width or height gives size 0, and the buffer then keeps a null byte pointer.
    if (size > 0) {
        // Left uninitialised: a decoder overwrites every pixel, and clearing megabytes per picture costs
        // as much as a good part of the decode.
        bytes.reset(new (std::nothrow) std::uint8_t[size]);
        if (!bytes) {
            return nullptr;
        }
    }
    return std::unique_ptr<PixelBuffer>(new PixelBuffer(width, height, pixelFormat, bytesPerRow, std::move(bytes)));
}

PixelBufferRef PixelBuffer::create(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat,
                                   std::size_t bytesPerRow) {
    return allocate(width, height, pixelFormat, bytesPerRow);
}

PixelBufferPool::PixelBufferPool(std::int64_t width, std::int64_t height, std::size_t minimumBufferCount,
                                 std::uint32_t format)
    : width_(width), height_(height), minimumBufferCount_(minimumBufferCount), pixelFormat_(format),
      idle_(std::make_shared<Idle>()) {
    idle_->keep = minimumBufferCount;
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::create(std::int64_t width, std::int64_t height,
                                                         std::size_t minimumBufferCount, std::uint32_t pixelFormat) {
    // A first buffer proves the size can be had and is kept as the first idle one.
    auto first = PixelBuffer::allocate(width, height, pixelFormat, 0);
    // A picture with no bytes is refused here, so a pool made by create never hands out memoryless
    // buffers.
    if (!first || first->dataSize() == 0) {
        return nullptr;
    }
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool(width, height, minimumBufferCount, pixelFormat));
    pool->idle_->buffers.push_back(std::move(first));
    return pool;
}

PixelBufferRef PixelBufferPool::createPixelBuffer() {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(idle_->mutex);
        if (!idle_->buffers.empty()) {
            buffer = std::move(idle_->buffers.back());
            idle_->buffers.pop_back();
        }
    }
    if (!buffer) {
        // Allocation runs outside the lock, so other threads can take or return buffers meanwhile.
        buffer = PixelBuffer::allocate(width_, height_, pixelFormat_, 0);
        if (!buffer) {
            return nullptr;
        }
    }
    // The last reference hands the buffer back if the pool still wants it.
    std::weak_ptr<Idle> home = idle_;
    return PixelBufferRef(buffer.release(), [home](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        if (auto idle = home.lock()) {
            std::lock_guard lock(idle->mutex);
            // Past keep, the returned buffer is freed by `owned` on leaving the deleter, as it is
            // when the pool is gone.
            if (idle->buffers.size() < idle->keep) {
                idle->buffers.push_back(std::move(owned));
            }
        }
    });
}

} // namespace nvr
