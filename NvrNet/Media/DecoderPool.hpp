#pragma once

#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrNet/Media/Frame.hpp"
#include "NvrNet/Media/PixelBufferCache.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace nvr {

// Spreads picture decoding over a fixed number of workers on threads of its own: each worker decodes one
// picture at a time, and up to `workerCount` pictures are decoded at once. Requests go to the workers in
// turn; with several workers a later request can finish first, so callers that need order keep it by
// `sequence`. Decodes JPEG only.
//
// Destroying the pool stops its threads: it must outlive every request it was given.
class DecoderPool {
public:
    struct DecodeResult {
        // The buffer that was passed in (the same bytes, not a copy).
        ByteBuffer original;
        Dimensions dimensions;
        // BGRA pixels, alpha 255.
        std::shared_ptr<DecompressedBuffer> decompressedBuffer;
        CodecType codec = CodecType::jpeg;
    };

    // Idle pixel buffers the pool keeps per worker for the next pictures (see PixelBufferCache).
    static constexpr std::size_t idleBuffersPerWorker = 2;

    // What a worker runs on a JPEG picture's bytes; JPEGDecoder::decode into the pool's buffers unless a test
    // puts a probe there.
    using JpegDecodeFunction =
        std::function<std::pair<std::shared_ptr<DecompressedBuffer>, Dimensions>(std::span<const std::uint8_t>)>;

    // Throws std::invalid_argument when `workerCount` is below 1.
    explicit DecoderPool(std::ptrdiff_t workerCount, JpegDecodeFunction decodeJpeg = {});
    ~DecoderPool();

    DecoderPool(const DecoderPool&) = delete;
    DecoderPool& operator=(const DecoderPool&) = delete;

    std::ptrdiff_t workerCount() const { return workerCount_; }
    // Where the default decoder's pictures come from and go back to when their last holder lets go.
    const PixelBufferCache& pixelBuffers() const { return *buffers_; }

    // Decodes the buffer's bytes in place (they are immutable and kept alive by the request). Fails with
    // JPEGDecoder's DomainError for bytes that are no JPEG picture, and with CameraError::unsupportedCodec
    // for h264 and h265; either way the turn has passed to the next worker.
    asio::awaitable<DecodeResult> decode(ByteBuffer buffer, CodecType codec);
    // The frame with its decoded picture and size; sequence, filetime, pts, codec and original buffer
    // kept, parameter sets dropped.
    asio::awaitable<Frame> decode(Frame frame);

    // True on the thread of a step of worker `index` (for checking the spread of requests).
    bool isOnWorker(std::size_t index) const { return workers_.at(index).running_in_this_thread(); }

private:
    // Runs on the worker's strand.
    DecodeResult decodeNow(ByteBuffer buffer, CodecType codec);

    std::ptrdiff_t workerCount_;
    // Shared by the workers: a worker is not tied to a thread, and a picture goes back from whichever thread
    // dropped it, so one list for the pool reuses best.
    std::shared_ptr<PixelBufferCache> buffers_;
    JpegDecodeFunction decodeJpeg_;
    std::shared_ptr<platform::EventLoopGroup> group_; // shared with a request still being handed over
    platform::Strand strand_;
    std::vector<platform::Strand> workers_;
    std::size_t nextWorker_ = 0;
};

} // namespace nvr
