#pragma once

// The picture record that every media component passes on: the encoded picture as the camera delivered
// it, its time, its codec and, once decoded, the decoded pixels and the picture size.

#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrNet/Media/MediaTime.hpp"
#include "NvrNet/Media/PixelBuffer.hpp"
#include "NvrNet/Media/SampleBuffer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace nvr {

// A codec's parameter sets in decoder order, as LiveVideoFormat carries them.
using ParameterSets = std::vector<std::vector<std::uint8_t>>;

// The holder of one decoded picture. Copies of a Frame share one holder; once a decoder has returned it,
// nothing writes to the pixels again, so readers take only a read lock.
class DecompressedBuffer {
public:
    explicit DecompressedBuffer(PixelBufferRef buffer) : buffer_(std::move(buffer)) {}
    const PixelBufferRef& buffer() const { return buffer_; }

private:
    PixelBufferRef buffer_;
};

// Carry a sample (a decoder's input) and a pixel buffer (its output) between serialized objects; they
// share the wrapped buffer and never copy it. The empty forms exist for asynchronous results.
struct SendableCMSampleBuffer {
    SendableCMSampleBuffer() = default;
    explicit SendableCMSampleBuffer(SampleBuffer sample) : buffer(std::move(sample)) {}
    SampleBuffer buffer;
};
struct SendableCVPixelBuffer {
    SendableCVPixelBuffer() = default;
    explicit SendableCVPixelBuffer(PixelBufferRef pixels) : buffer(std::move(pixels)) {}
    PixelBufferRef buffer;
};

struct Frame {
    // An empty frame (sequence 0, no bytes); asynchronous results and containers need one.
    Frame() = default;
    // Every field from its argument; `dimensions` comes before `decompressedBuffer` here.
    Frame(std::uint64_t sequence, std::int64_t filetime, std::optional<MediaTime> pts, CodecType codecType,
          ByteBuffer originalBuffer, std::optional<Dimensions> dimensions,
          std::shared_ptr<DecompressedBuffer> decompressedBuffer, std::optional<ParameterSets> parameterSets);
    // One JPEG picture made now: codec jpeg, the current time as FILETIME, no pts, not decoded yet.
    Frame(std::uint64_t sequence, ByteBuffer jpeg, std::optional<Dimensions> dimensions = std::nullopt,
          std::optional<ParameterSets> parameterSets = std::nullopt);

    // The producer's number for the picture.
    std::uint64_t sequence = 0;
    // When the frame was made or recorded, in FILETIME ticks (100 ns since 1601-01-01).
    std::int64_t filetime = 0;
    std::optional<MediaTime> pts;
    CodecType codecType = CodecType::jpeg;
    // The encoded picture exactly as received; for JPEG the whole file from SOI through EOI.
    ByteBuffer originalBuffer;
    // Present once decoded; shared by every copy of the frame.
    std::shared_ptr<DecompressedBuffer> decompressedBuffer;
    std::optional<Dimensions> dimensions;
    std::optional<ParameterSets> parameterSets;

    // `pts` when set; otherwise the FILETIME in hundredths of a second (ticks / 100,000 at time scale 100),
    // which stays well inside 64 bits for any FILETIME.
    MediaTime PTS() const;
};

} // namespace nvr
