#include "NvrNet/Media/JpegTools.hpp"

#include "NvrNet/Media/CameraError.hpp"

#include <cstddef>
#include <cstdint>

namespace nvr::JpegTools {

namespace {

std::uint16_t readU16BE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// Start-of-frame markers: C0 to CF except the Huffman table (C4), the reserved C8 and the arithmetic
// conditioning (CC) segments.
bool isStartOfFrame(std::uint16_t marker) {
    return marker >= 0xFFC0 && marker <= 0xFFCF && marker != 0xFFC4 && marker != 0xFFC8 && marker != 0xFFCC;
}

// Restart markers, start and end of image: two bytes, no length.
bool isStandalone(std::uint16_t marker) {
    return marker >= 0xFFD0 && marker <= 0xFFD9;
}

} // namespace

std::string_view JPEGValidationError::caseName(Kind kind) noexcept {
    switch (kind) {
    case Kind::notJPEG:
        return "notJPEG";
    case Kind::invalidFormat:
        return "invalidFormat";
    case Kind::dimensionsNotFound:
        return "dimensionsNotFound";
    }
    return "unknown";
}

std::string JPEGValidationError::userMessage() const {
    return genericErrorMessage("JpegTools.JPEGValidationError", static_cast<int>(kind_));
}

Dimensions validateAndGetJPEGDimensions(const ByteBuffer& buffer) {
    const std::uint8_t* bytes = buffer.data();
    const std::size_t end = buffer.size();
    if (end < 4) {
        throw JPEGValidationError::invalidFormat();
    }
    if (bytes[0] != 0xFF || bytes[1] != 0xD8) {
        throw JPEGValidationError::notJPEG();
    }
    // Positions are offsets into the readable bytes; every sum below stays far from size_t's limit
    // (pos <= end, a length is at most 65535), and each is compared with `end` before the read it guards.
    std::size_t pos = 2;
    while (true) {
        if (end - pos < 4) {
            throw JPEGValidationError::dimensionsNotFound();
        }
        const auto marker = readU16BE(bytes + pos);
        if (isStandalone(marker)) {
            pos += 2;
            continue;
        }
        const std::size_t length = readU16BE(bytes + pos + 2);
        if (length < 2 || length > end - pos - 2) {
            throw JPEGValidationError::invalidFormat();
        }
        if (isStartOfFrame(marker)) {
            if (pos + 9 >= end) {
                throw JPEGValidationError::invalidFormat();
            }
            const auto height = readU16BE(bytes + pos + 5);
            const auto width = readU16BE(bytes + pos + 7);
            if (width == 0 || height == 0) {
                throw JPEGValidationError::invalidFormat();
            }
            return Dimensions{width, height};
        }
        pos += 2 + length;
    }
}

} // namespace nvr::JpegTools
