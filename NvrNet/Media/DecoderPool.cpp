#include "NvrNet/Media/DecoderPool.hpp"

#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"

#include <stdexcept>

namespace nvr {

namespace {

std::ptrdiff_t checkedWorkerCount(std::ptrdiff_t workerCount) {
    if (workerCount < 1) {
        throw std::invalid_argument("DecoderPool needs at least one worker, not " + std::to_string(workerCount));
    }
    return workerCount;
}

} // namespace

DecoderPool::DecoderPool(std::ptrdiff_t workerCount, JpegDecodeFunction decodeJpeg)
    : workerCount_(checkedWorkerCount(workerCount)),
      decodeJpeg_(decodeJpeg ? std::move(decodeJpeg) : JpegDecodeFunction(&JPEGDecoder::decode)),
      group_(std::make_unique<platform::EventLoopGroup>(static_cast<std::size_t>(workerCount))),
      strand_(asio::make_strand(group_->executor())) {
    workers_.reserve(static_cast<std::size_t>(workerCount_));
    for (std::ptrdiff_t i = 0; i < workerCount_; ++i) {
        workers_.push_back(asio::make_strand(group_->executor()));
    }
}

DecoderPool::~DecoderPool() {
    group_->shutdown();
}

asio::awaitable<std::size_t> DecoderPool::takeTurn() {
    return platform::onStrand(strand_, [this]() -> asio::awaitable<std::size_t> {
        // Advanced before anything waits, so concurrent requests land on different workers.
        const auto chosen = nextWorker_;
        nextWorker_ = (nextWorker_ + 1) % static_cast<std::size_t>(workerCount_);
        co_return chosen;
    });
}

asio::awaitable<DecoderPool::DecodeResult> DecoderPool::decode(ByteBuffer buffer, CodecType codec) {
    const auto worker = co_await takeTurn();
    co_return co_await platform::onStrand(
        workers_[worker], [this, buffer = std::move(buffer), codec]() { return decodeOnWorker(buffer, codec); });
}

asio::awaitable<Frame> DecoderPool::decode(Frame frame) {
    auto result = co_await decode(frame.originalBuffer, frame.codecType);
    co_return Frame(frame.sequence, frame.filetime, frame.pts, frame.codecType, std::move(frame.originalBuffer),
                    result.dimensions, std::move(result.decompressedBuffer), std::nullopt);
}

asio::awaitable<DecoderPool::DecodeResult> DecoderPool::decodeOnWorker(ByteBuffer buffer, CodecType codec) {
    if (codec != CodecType::jpeg) {
        throw CameraError::unsupportedCodec();
    }
    auto [decompressed, dimensions] = decodeJpeg_(buffer.bytes());
    co_return DecodeResult{std::move(buffer), dimensions, std::move(decompressed), CodecType::jpeg};
}

} // namespace nvr
