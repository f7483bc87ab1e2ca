/*
 * Cuts a byte stream into frames held in one receive block at a time. writable() hands out room,
 * commit() records what was written there, and next() moves readIndex_ over complete frames,
 * slicing each payload out of the block. Bytes must be committed before next() can see them. When
 * a partial frame cannot finish in the current block, writable() copies its bytes so far into a
 * new block sized for it, and resets readIndex_ to 0.
 */
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"

#include "NvrAPI/NVRError.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace nvr {

namespace {
// Bytes are combined from the highest address down, so {0x55, 0xAA} with width 2 gives 0xAA55.
std::uint64_t readLittleEndian(const std::uint8_t* bytes, int width) {
    std::uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}
} // namespace

NVRBinaryProtocolDecoder::NVRBinaryProtocolDecoder(std::int64_t version, std::size_t blockSize)
    : version_(version), headerSize_(version == 3 ? 24 : 16), blockSize_(std::max(blockSize, headerSize_)) {}

std::uint64_t NVRBinaryProtocolDecoder::bytesNeededForPendingFrame() const {
    if (pendingBytes() < headerSize_)
        return headerSize_;
    const std::uint8_t* header = block_->writtenBytes().data() + readIndex_;
    if (readLittleEndian(header, 2) != expectedSyncWord)
        return headerSize_;
    // The payload length is in header bytes 4 to 7; a 16-byte header announcing 1000 bytes gives
    // 1016.
    return std::uint64_t{headerSize_} + readLittleEndian(header + 4, 4);
}

std::span<std::uint8_t> NVRBinaryProtocolDecoder::writable() {
    if (block_) {
        std::uint64_t needed = std::min(bytesNeededForPendingFrame(), headerSize_ + maximumPayloadLength);
        // The current block is reused only when the whole pending frame fits between readIndex_
        // and the block's end, and some room is still left to write.
        if (block_->capacity() - readIndex_ >= needed && block_->writableSize() > 0)
            return block_->writable();
        // The pending frame cannot complete here: carry its bytes so far into a block that holds it whole.
        // A frame announced above the cap gets a normal block; next() refuses it before it could grow.
        if (needed > headerSize_ + maximumPayloadLength || needed < blockSize_)
            needed = blockSize_;
        // The block is at least one byte larger than what is carried over, so the returned span is
        // never empty. A pending 16-byte header announcing 1 MiB gets a block of 1 MiB plus 16
        // bytes.
        WritableByteBlock fresh(static_cast<std::size_t>(std::max<std::uint64_t>(needed, pendingBytes() + 1)));
        fresh.write(block_->writtenBytes().subspan(readIndex_));
        block_.emplace(std::move(fresh));
        readIndex_ = 0;
    } else {
        block_.emplace(blockSize_);
    }
    ++blocksAllocated_;
    return block_->writable();
}

void NVRBinaryProtocolDecoder::commit(std::size_t count) {
    if (!block_) {
        // A zero-byte commit before any block exists does nothing.
        if (count == 0)
            return;
        throw std::out_of_range("NVRBinaryProtocolDecoder commit before writable()");
    }
    block_->commit(count);
}

std::optional<DecodedVideoFrame> NVRBinaryProtocolDecoder::next() {
    while (pendingBytes() >= headerSize_) {
        const std::uint8_t* header = block_->writtenBytes().data() + readIndex_;
        if (readLittleEndian(header, 2) != expectedSyncWord) {
            ++readIndex_; // resynchronise one byte at a time
            continue;
        }
        std::uint64_t length = readLittleEndian(header + 4, 4);
        // The length is checked before the payload is waited for, so an oversized announcement
        // throws as soon as its header is in.
        if (length > maximumPayloadLength)
            throw NVRError::transientFailure("frame too large: " + std::to_string(length) + " bytes");
        // The payload is incomplete, so readIndex_ stays on the header and the next call starts
        // from it again.
        if (pendingBytes() < headerSize_ + length)
            return std::nullopt;
        DecodedVideoFrame frame;
        frame.header.payloadType = header[2];
        frame.header.flags = header[3];
        frame.header.payloadLength = static_cast<std::uint32_t>(length);
        frame.header.timestamp = readLittleEndian(header + 8, 8);
        if (version_ == 3)
            frame.header.senderHostFiletime = readLittleEndian(header + 16, 8);
        frame.payload = block_->slice(readIndex_ + headerSize_, static_cast<std::size_t>(length));
        // Moving past the header and payload leaves readIndex_ at the start of the next frame.
        readIndex_ += headerSize_ + static_cast<std::size_t>(length);
        return frame;
    }
    return std::nullopt;
}

} // namespace nvr
