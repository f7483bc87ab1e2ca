#include "NvrNet/Media/PixelBufferCache.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace nvr {

// Oldest idle buffer first. The list is short (a few buffers per worker), so a scan beats any index.
struct PixelBufferCache::Idle {
    std::mutex mutex;
    std::vector<std::unique_ptr<PixelBuffer>> buffers;
    std::size_t keep = 0;
};

PixelBufferCache::PixelBufferCache(std::size_t maxIdleBuffers) : idle_(std::make_shared<Idle>()) {
    idle_->keep = maxIdleBuffers;
    idle_->buffers.reserve(maxIdleBuffers + 1);
}

// Buffers still held keep only a weak reference, so the idle ones go with the cache.
PixelBufferCache::~PixelBufferCache() = default;

std::size_t PixelBufferCache::maxIdleBuffers() const {
    return idle_->keep;
}

std::size_t PixelBufferCache::idleCount() const {
    std::lock_guard lock(idle_->mutex);
    return idle_->buffers.size();
}

PixelBufferRef PixelBufferCache::take(std::int64_t width, std::int64_t height, std::uint32_t pixelFormat) {
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(idle_->mutex);
        auto& idle = idle_->buffers;
        // The newest match: its memory is the likeliest to be in cache and mapped.
        const auto match = std::find_if(idle.rbegin(), idle.rend(), [&](const auto& candidate) {
            return candidate->width() == width && candidate->height() == height &&
                   candidate->pixelFormat() == pixelFormat;
        });
        if (match != idle.rend()) {
            buffer = std::move(*match);
            idle.erase(std::next(match).base());
        }
    }
    if (!buffer) {
        buffer = PixelBuffer::allocate(width, height, pixelFormat, 0);
        if (!buffer) {
            return nullptr;
        }
    }
    std::weak_ptr<Idle> home = idle_;
    return PixelBufferRef(buffer.release(), [home](PixelBuffer* returned) {
        std::unique_ptr<PixelBuffer> owned(returned);
        std::unique_ptr<PixelBuffer> evicted;
        if (auto idle = home.lock()) {
            std::lock_guard lock(idle->mutex);
            if (idle->keep == 0) {
                return;
            }
            if (idle->buffers.size() >= idle->keep) {
                evicted = std::move(idle->buffers.front());
                idle->buffers.erase(idle->buffers.begin());
            }
            idle->buffers.push_back(std::move(owned));
        }
        // `evicted` (or `owned`, when the cache is gone) is freed here, outside the lock.
    });
}

} // namespace nvr
