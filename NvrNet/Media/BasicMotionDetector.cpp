/*
 * Detects motion by comparing each video frame with the one before it. detectMotion keeps the
 * previous frame and asks score for the mean absolute colour difference over a sparse grid of
 * pixels. It reports motion when that mean exceeds the threshold.
 */
#include "NvrNet/Media/BasicMotionDetector.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace nvr {

// A NaN threshold becomes 0.1, and any other threshold is clamped to 0.1..255, the score's range;
// the sampling target is at least 8.
BasicMotionDetector::BasicMotionDetector(float threshold, std::ptrdiff_t targetSize)
    : threshold_(std::isnan(threshold) ? 0.1f : std::clamp(threshold, 0.1f, 255.0f)),
      targetSize_(std::max<std::ptrdiff_t>(targetSize, 8)) {}

bool BasicMotionDetector::detectMotion(const PixelBufferRef& current) {
    if (!previous_) {
        // The first frame only becomes the reference and never reports motion.
        previous_ = current;
        return false;
    }
    std::optional<float> result;
    if (current) {
        result = score(*previous_, *current);
    }
    // Replaced even when scoring failed or the frame is empty; after an empty frame, the next
    // frame is treated as a first frame.
    previous_ = current;
    return result && *result > threshold_;
}

std::optional<float> BasicMotionDetector::score(const PixelBuffer& previous, const PixelBuffer& current) const {
    const auto w = current.width();
    const auto h = current.height();
    if (previous.width() != w || previous.height() != h || previous.pixelFormat() != PixelBuffer::formatBGRA ||
        current.pixelFormat() != PixelBuffer::formatBGRA) {
        return std::nullopt;
    }
    const PixelBuffer::ReadLock previousLock(previous);
    const PixelBuffer::ReadLock currentLock(current);
    const std::uint8_t* a = previousLock.baseAddress();
    const std::uint8_t* b = currentLock.baseAddress();
    if (!a || !b) {
        return std::nullopt;
    }
    // Example: a 1920x1080 frame with target 64 gives steps 30 and 16, so 64 x 67 samples, each
    // centred in its step.
    const std::int64_t stepX = std::max<std::int64_t>(w / targetSize_, 1);
    const std::int64_t stepY = std::max<std::int64_t>(h / targetSize_, 1);
    // Each picture is addressed with its own row length: equal sizes do not mean equal padding.
    const auto rowA = previous.bytesPerRow();
    const auto rowB = current.bytesPerRow();
    std::uint64_t sum = 0;
    std::uint64_t count = 0;
    for (std::int64_t y = stepY / 2; y < h; y += stepY) {
        const std::uint8_t* lineA = a + static_cast<std::size_t>(y) * rowA;
        const std::uint8_t* lineB = b + static_cast<std::size_t>(y) * rowB;
        for (std::int64_t x = stepX / 2; x < w; x += stepX) {
            const std::uint8_t* pa = lineA + 4 * static_cast<std::size_t>(x);
            const std::uint8_t* pb = lineB + 4 * static_cast<std::size_t>(x);
            sum +=
                static_cast<std::uint64_t>(std::abs(pa[0] - pb[0]) + std::abs(pa[1] - pb[1]) + std::abs(pa[2] - pb[2]));
            // Only the three colour bytes are compared; the fourth byte, alpha in BGRA, is
            // skipped.
            count += 3;
        }
    }
    // A zero width or height yields no samples, and so no score.
    if (count == 0) {
        return std::nullopt;
    }
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

} // namespace nvr
