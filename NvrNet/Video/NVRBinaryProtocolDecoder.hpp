#pragma once

// The frames of a binary video stream: a little-endian header (sync word 0xAA55, payload type, flags,
// payload length, timestamp and, in protocol version 3, the sender's own FILETIME) followed by the payload.

#include "NvrAPI/ByteBuffer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace nvr {

struct VideoFrameHeader {
    std::uint8_t payloadType = 0;
    std::uint8_t flags = 0;
    std::uint32_t payloadLength = 0;
    std::uint64_t timestamp = 0;                     // FILETIME
    std::optional<std::uint64_t> senderHostFiletime; // protocol version 3 only

    bool isKeyframe() const { return (flags & 1) != 0; }
    bool operator==(const VideoFrameHeader&) const = default;
};

struct DecodedVideoFrame {
    VideoFrameHeader header;
    ByteBuffer payload; // a slice of the receive block, exactly payloadLength bytes
};

// Cuts the received bytes into frames. The bytes are read straight into fixed-size receive blocks
// (writable()/commit()); each payload is handed on as a slice of its block, never copied. Only when a frame
// does not fit in what is left of a block are that frame's bytes received so far moved to a new block, which
// is made big enough for the whole frame.
class NVRBinaryProtocolDecoder {
public:
    static constexpr std::uint16_t expectedSyncWord = 0xAA55;
    // A peer could otherwise make the receiver hold up to 4 GiB for one announced frame.
    static constexpr std::uint64_t maximumPayloadLength = 64ull * 1024 * 1024;
    static constexpr std::size_t defaultBlockSize = 256 * 1024;

    explicit NVRBinaryProtocolDecoder(std::int64_t version, std::size_t blockSize = defaultBlockSize);

    std::int64_t version() const { return version_; }
    std::size_t headerSize() const { return headerSize_; }

    // Room for the next read: never empty. Moves the pending partial frame to a new block when the current
    // block cannot hold it whole.
    std::span<std::uint8_t> writable();
    // `count` bytes were written at the front of writable().
    void commit(std::size_t count);

    // One decoding step: the next complete frame, or none when more bytes are needed. Bytes in front of a
    // sync word are skipped. A header announcing more than maximumPayloadLength throws
    // NVRError::transientFailure("frame too large: N bytes"); the stream cannot be read past it.
    std::optional<DecodedVideoFrame> next();

    // Bytes received and not yet consumed (a partial frame, or skipped bytes not yet looked at).
    std::size_t pendingBytes() const { return written() - readIndex_; }
    // How many receive blocks were allocated, for tests and benchmarks.
    std::size_t blocksAllocated() const { return blocksAllocated_; }

    // Copies `bytes` in through writable()/commit() and hands every frame that completes to `onFrame`.
    template <class OnFrame> void feed(std::span<const std::uint8_t> bytes, OnFrame&& onFrame) {
        while (!bytes.empty()) {
            auto room = writable();
            std::size_t count = std::min(room.size(), bytes.size());
            std::copy_n(bytes.data(), count, room.data());
            commit(count);
            bytes = bytes.subspan(count);
            while (auto frame = next())
                onFrame(std::move(*frame));
        }
    }

private:
    std::size_t written() const { return block_ ? block_->written() : 0; }
    // Size of the frame starting at the read position when its header is there with a sync word, else the
    // header size (the least that must fit).
    std::uint64_t bytesNeededForPendingFrame() const;

    std::int64_t version_;
    std::size_t headerSize_;
    std::size_t blockSize_;
    std::optional<WritableByteBlock> block_;
    std::size_t readIndex_ = 0;
    std::size_t blocksAllocated_ = 0;
};

} // namespace nvr
