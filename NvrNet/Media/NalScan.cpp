#include "NvrNet/Media/NalScan.hpp"

namespace nvr::NalScan {

bool isH265IDR_HVCC(const ByteBuffer& buffer) {
    const std::uint8_t* bytes = buffer.data();
    const std::size_t n = buffer.size();
    if (!bytes || n < 6) {
        return false;
    }
    // Lengths are compared in 64 bits with what is left, so no claim of up to 4 GiB can reach past the end.
    std::size_t p = 0;
    while (true) {
        const auto length = static_cast<std::uint64_t>(readU32BE(bytes + p));
        if (length < 2) {
            return false;
        }
        const std::uint64_t remaining = n - p;
        if (remaining < length + 4) {
            return false;
        }
        const int type = (bytes[p + 4] >> 1) & 0x3F;
        if (type == 19 || type == 20) {
            return true;
        }
        if (type < 10) {
            return false;
        }
        p += static_cast<std::size_t>(length) + 4;
        if (n - p <= 5) {
            return false;
        }
    }
}

} // namespace nvr::NalScan
