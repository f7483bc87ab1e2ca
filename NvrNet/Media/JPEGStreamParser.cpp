#include "NvrNet/Media/JPEGStreamParser.hpp"

#include <cstring>
#include <string>

namespace nvr {

namespace {
constexpr std::uint8_t markerPrefix = 0xFF;
constexpr std::uint8_t startOfImage = 0xD8;
constexpr std::uint8_t endOfImage = 0xD9;

// The first FF in [from, last) followed by `second`, or `last` when there is none. `last` is one before the
// end of the piece, so the byte after a found FF is always inside the piece.
std::size_t findMarker(const std::uint8_t* bytes, std::size_t from, std::size_t last, std::uint8_t second) {
    while (from < last) {
        const void* hit = std::memchr(bytes + from, markerPrefix, last - from);
        if (hit == nullptr) {
            return last;
        }
        auto at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        if (bytes[at + 1] == second) {
            return at;
        }
        from = at + 1;
    }
    return last;
}
} // namespace

JPEGStreamParser::JPEGStreamParser(std::size_t maxPictureSize) : maxPictureSize_(maxPictureSize) {}

bool JPEGStreamParser::append(const std::uint8_t* bytes, std::size_t count) {
    if (count > maxPictureSize_ - accumulator_.size()) {
        ++dropped_;
        log_.error("Dropped a picture that grew past " + std::to_string(maxPictureSize_) +
                   " bytes without an end-of-image marker");
        accumulator_ = {};
        inJPEG_ = false;
        return false;
    }
    accumulator_.insert(accumulator_.end(), bytes, bytes + count);
    return true;
}

std::vector<ByteBuffer> JPEGStreamParser::feed(std::span<const std::uint8_t> piece) {
    std::vector<ByteBuffer> pictures;
    const std::uint8_t* b = piece.data();
    const std::size_t n = piece.size();
    std::size_t i = 0;
    if (n >= 2) {
        const std::size_t last = n - 1;
        while (i < last) {
            if (inJPEG_) {
                std::size_t at = findMarker(b, i, last, endOfImage);
                if (at == last) {
                    // No end in this piece: everything but a lone last byte belongs to the picture.
                    if (append(b + i, last - i)) {
                        i = last;
                    }
                    continue;
                }
                if (!append(b + i, at + 2 - i)) {
                    continue;
                }
                pictures.emplace_back(std::move(accumulator_));
                accumulator_ = {};
                inJPEG_ = false;
                i = at + 2;
            } else {
                std::size_t at = findMarker(b, i, last, startOfImage);
                if (at == last) {
                    i = last;
                    continue;
                }
                accumulator_.clear();
                inJPEG_ = true;
                i = at;
                if (!append(b + i, 2)) {
                    i = at + 1;
                    continue;
                }
                i = at + 2;
            }
        }
    }
    if (i + 1 == n && inJPEG_) {
        append(b + i, 1);
    }
    return pictures;
}

} // namespace nvr
