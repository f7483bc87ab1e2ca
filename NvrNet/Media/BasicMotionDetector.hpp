#pragma once

#include "NvrNet/Media/PixelBuffer.hpp"

#include <cstddef>
#include <optional>

namespace nvr {

// Compares each picture with the one before on a coarse grid of sample points and reports motion when
// the mean difference per colour channel exceeds the threshold. The grid has about `targetSize` points
// along each side whatever the resolution; pictures are only read, never copied. Not locked: use it from
// one context at a time.
class BasicMotionDetector {
public:
    // `threshold` is clamped to 0.1 ... 255 (not a number: 0.1); `targetSize` is at least 8.
    BasicMotionDetector(float threshold, std::ptrdiff_t targetSize);

    // True when `current` differs from the previous picture by more than the threshold. The first
    // picture, and one whose size or format differs from the previous one, report no motion; either way
    // `current` becomes the picture the next call compares with.
    bool detectMotion(const PixelBufferRef& current);

    float threshold() const { return threshold_; }
    std::ptrdiff_t targetSize() const { return targetSize_; }

    // The mean absolute difference per colour channel (0 ... 255) of two BGRA pictures of one size, or
    // nothing when they cannot be compared.
    std::optional<float> score(const PixelBuffer& previous, const PixelBuffer& current) const;

private:
    PixelBufferRef previous_;
    float threshold_;
    std::ptrdiff_t targetSize_;
};

} // namespace nvr
