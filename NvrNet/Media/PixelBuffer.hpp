#pragma once

// Decoded pictures: a pixel buffer is a block of rows of packed pixels, shared by reference between the
// decoders that fill it and the readers (motion detection, views) that look at it afterwards.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace nvr {

class PixelBuffer;
using PixelBufferRef = std::shared_ptr<PixelBuffer>;

class PixelBuffer {
public:
    // Four-character pixel format codes, read as a big-endian 32-bit number.
    static constexpr std::uint32_t formatBGRA = 0x42475241; // 'BGRA': bytes blue, green, red, alpha
    static constexpr std::size_t bytesPerPixel = 4;
    // Rows start on this boundary unless the caller asks for another row length.
    static constexpr std::size_t rowAlignment = 64;
    // The largest picture a buffer is made for (8192 x 8192): a picture header is outside input, and
    // anything bigger is refused instead of reserving gigabytes for it.
    static constexpr std::int64_t maxPixelCount = std::int64_t{1} << 26;

    // A buffer of `width` x `height` pixels of 4 bytes each, rows `bytesPerRow` apart (0: the row rounded up
    // to rowAlignment). The bytes are not cleared. Null when a side is negative, a row is shorter than its
    // pixels, the picture is larger than maxPixelCount, or memory cannot be had. A buffer with no pixels
    // has no base address.
    static PixelBufferRef create(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat = formatBGRA,
                                 std::size_t bytesPerRow = 0);

    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    std::size_t dataSize() const { return bytesPerRow_ * static_cast<std::size_t>(height_); }

    // The base address is reached only through a lock, so every reader and writer says how long it uses
    // the memory; locking is one atomic count, and the guards balance it on every path out of a scope.
    class ReadLock {
    public:
        explicit ReadLock(const PixelBuffer& buffer) : buffer_(buffer) { buffer_.locks_.fetch_add(1); }
        ~ReadLock() { buffer_.locks_.fetch_sub(1); }
        ReadLock(const ReadLock&) = delete;
        ReadLock& operator=(const ReadLock&) = delete;
        const std::uint8_t* baseAddress() const { return buffer_.bytes_.get(); }

    private:
        const PixelBuffer& buffer_;
    };
    class WriteLock {
    public:
        explicit WriteLock(PixelBuffer& buffer) : buffer_(buffer) { buffer_.locks_.fetch_add(1); }
        ~WriteLock() { buffer_.locks_.fetch_sub(1); }
        WriteLock(const WriteLock&) = delete;
        WriteLock& operator=(const WriteLock&) = delete;
        std::uint8_t* baseAddress() const { return buffer_.bytes_.get(); }

    private:
        PixelBuffer& buffer_;
    };

    // How many locks are held right now (0 once every reader and writer is done).
    int lockCount() const { return locks_.load(); }

private:
    PixelBuffer(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat, std::size_t bytesPerRow,
                std::unique_ptr<std::uint8_t[]> bytes)
        : width_(width), height_(height), bytesPerRow_(bytesPerRow), pixelFormat_(pixelFormat),
          bytes_(std::move(bytes)) {}
    friend class PixelBufferPool;
    friend class PixelBufferCache;
    static std::unique_ptr<PixelBuffer> allocate(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat,
                                                 std::size_t bytesPerRow);

    std::int64_t width_;
    std::int64_t height_;
    std::size_t bytesPerRow_;
    std::uint32_t pixelFormat_;
    std::unique_ptr<std::uint8_t[]> bytes_;
    mutable std::atomic<int> locks_{0};
};

// Buffers of one size and format that are used again: a buffer handed out goes back to the pool when its
// last reference ends (on any thread), and the pool keeps up to `minimumBufferCount` idle buffers ready.
// Buffers may outlive their pool; they are then freed normally.
class PixelBufferPool {
public:
    // Null when buffers of that size cannot be made (see PixelBuffer::create).
    static std::shared_ptr<PixelBufferPool> create(std::int64_t width, std::int64_t height,
                                                   std::size_t minimumBufferCount,
                                                   std::uint32_t pixelFormat = PixelBuffer::formatBGRA);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    std::uint32_t pixelFormat() const { return pixelFormat_; }
    std::size_t minimumBufferCount() const { return minimumBufferCount_; }

    // An idle buffer, or a new one; null when memory cannot be had. Its bytes hold whatever was drawn last.
    PixelBufferRef createPixelBuffer();

private:
    struct Idle {
        std::mutex mutex;
        std::vector<std::unique_ptr<PixelBuffer>> buffers;
        std::size_t keep = 0;
    };
    PixelBufferPool(std::int64_t width, std::int64_t height, std::size_t minimumBufferCount, std::uint32_t format);

    std::int64_t width_;
    std::int64_t height_;
    std::size_t minimumBufferCount_;
    std::uint32_t pixelFormat_;
    std::shared_ptr<Idle> idle_;
};

} // namespace nvr
