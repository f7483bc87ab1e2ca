#pragma once

// Binary video frames and stream-format records written byte by byte, for tests and fake recorders. Kept
// apart from the client's decoder on purpose: a test must not read back what the code under test wrote.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

using Bytes = std::vector<std::uint8_t>;

struct WireFrame {
    std::uint8_t type = 1;
    std::uint8_t flags = 0;
    std::uint64_t timestamp = 0;
    std::uint64_t senderHostFiletime = 0; // written only in version 3 headers
    Bytes payload;
    // When set, this length is announced instead of payload.size().
    std::int64_t announcedLength = -1;
};

inline void appendLittleEndian(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline void appendBigEndian(Bytes& out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// One frame with a version-3 (24-byte) or version-2 (16-byte) header.
inline Bytes wireFrame(const WireFrame& frame, int version = 3) {
    Bytes out{0x55, 0xAA, frame.type, frame.flags};
    appendLittleEndian(
        out, frame.announcedLength >= 0 ? static_cast<std::uint64_t>(frame.announcedLength) : frame.payload.size(), 4);
    appendLittleEndian(out, frame.timestamp, 8);
    if (version == 3)
        appendLittleEndian(out, frame.senderHostFiletime, 8);
    out.insert(out.end(), frame.payload.begin(), frame.payload.end());
    return out;
}

// A stream-format record: codec id, width, height, then SPS, PPS and VPS, each after a 16-bit length.
inline Bytes formatRecord(std::uint8_t codecId, std::uint32_t width, std::uint32_t height, const Bytes& sps = {},
                          const Bytes& pps = {}, const Bytes& vps = {}) {
    Bytes out{codecId};
    appendBigEndian(out, width, 4);
    appendBigEndian(out, height, 4);
    for (const Bytes* block : {&sps, &pps, &vps}) {
        appendBigEndian(out, block->size(), 2);
        out.insert(out.end(), block->begin(), block->end());
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

} // namespace testing_support
