/*
 * Parses a stream-format record: a codec byte, two 32-bit big-endian dimensions, then three blocks
 * each with a length prefix. The non-empty blocks are gathered into parameter sets in VPS, SPS,
 * PPS order.
 */
#include "NvrNet/Video/LiveVideoFormatCoding.hpp"

#include "NvrAPI/NVRError.hpp"

#include <string>
#include <vector>

namespace nvr {

namespace {
// Most significant byte first, so 00 00 07 80 gives 1920; here it is applied to at most 4 bytes.
std::uint64_t readBigEndian(std::span<const std::uint8_t> bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t b : bytes)
        value = (value << 8) | b;
    return value;
}

std::vector<std::uint8_t> readBlock(std::span<const std::uint8_t>& bytes, const char* failure) {
    if (bytes.size() < 2)
        throw NVRError::transientFailure(failure);
    // Bytes 00 1A, for example, announce a 26-byte block.
    std::size_t length = readBigEndian(bytes.first(2));
    // Compared as size minus 2, which cannot underflow because at least 2 bytes are known to
    // remain.
    if (bytes.size() - 2 < length)
        throw NVRError::transientFailure(failure);
    std::vector<std::uint8_t> block(bytes.begin() + 2, bytes.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    bytes = bytes.subspan(2 + length);
    return block;
}
} // namespace

LiveVideoFormat deserializeLiveVideoFormat(std::span<const std::uint8_t>& bytes) {
    if (bytes.size() < 9)
        throw NVRError::transientFailure("Incomplete LiveVideoFormat header");
    std::uint8_t codecId = bytes[0];
    LiveVideoFormat format;
    switch (codecId) {
    case 1:
        format.codec = CodecType::h264;
        break;
    case 2:
        format.codec = CodecType::h265;
        break;
    case 3:
        format.codec = CodecType::jpeg;
        break;
    default:
        throw NVRError::transientFailure("Unknown network codec ID: " + std::to_string(codecId));
    }
    format.dimensions.width = static_cast<std::int64_t>(readBigEndian(bytes.subspan(1, 4)));
    format.dimensions.height = static_cast<std::int64_t>(readBigEndian(bytes.subspan(5, 4)));
    std::span<const std::uint8_t> rest = bytes.subspan(9);
    auto sps = readBlock(rest, "Failed to read SPS");
    auto pps = readBlock(rest, "Failed to read PPS");
    auto vps = readBlock(rest, "Failed to read VPS");
    // The caller's span is advanced only after all three blocks have parsed, so a failure leaves
    // it untouched.
    bytes = rest;

    // JPEG keeps no parameter sets, even when the blocks carried bytes.
    if (format.codec == CodecType::jpeg)
        return format;
    std::vector<std::vector<std::uint8_t>> sets;
    // The VPS is kept only for H.265 and empty blocks are dropped; if nothing remains,
    // parameterSets stays unset.
    if (format.codec == CodecType::h265 && !vps.empty())
        sets.push_back(std::move(vps));
    if (!sps.empty())
        sets.push_back(std::move(sps));
    if (!pps.empty())
        sets.push_back(std::move(pps));
    if (!sets.empty())
        format.parameterSets = std::move(sets);
    return format;
}

} // namespace nvr
