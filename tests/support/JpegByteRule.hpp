#pragma once

// The MJPEG stream parser's rule, one byte at a time, as the oracle of its tests and fuzz harness: a
// picture runs from FF D8 through FF D9, bytes between pictures are dropped, and a marker counts only
// when both of its bytes arrive in the same piece. No size cap.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

struct JpegByteRule {
    using Bytes = std::vector<std::uint8_t>;
    Bytes accumulator;
    bool inJPEG = false;

    std::vector<Bytes> feed(const std::uint8_t* b, std::size_t n) {
        std::vector<Bytes> out;
        std::size_t i = 0;
        while (n >= 2 && n - i >= 2) {
            if (inJPEG) {
                if (b[i] == 0xFF && b[i + 1] == 0xD9) {
                    accumulator.insert(accumulator.end(), {0xFF, 0xD9});
                    out.push_back(std::move(accumulator));
                    accumulator.clear();
                    inJPEG = false;
                    i += 2;
                } else {
                    accumulator.push_back(b[i++]);
                }
            } else if (b[i] == 0xFF && b[i + 1] == 0xD8) {
                inJPEG = true;
                accumulator = {0xFF, 0xD8};
                i += 2;
            } else {
                ++i;
            }
        }
        if (n >= 1 && i == n - 1 && inJPEG) {
            accumulator.push_back(b[i]);
        }
        return out;
    }
};

} // namespace testing_support
