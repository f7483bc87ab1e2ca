#include "NvrNet/Media/DecoderPool.hpp"

#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <exception>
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
      buffers_(std::make_shared<PixelBufferCache>(static_cast<std::size_t>(workerCount_) * idleBuffersPerWorker)),
      decodeJpeg_(decodeJpeg ? std::move(decodeJpeg)
                             : JpegDecodeFunction([buffers = buffers_](std::span<const std::uint8_t> data) {
                                   return JPEGDecoder::decode(data, *buffers);
                               })),
      group_(std::make_shared<platform::EventLoopGroup>(static_cast<std::size_t>(workerCount))),
      strand_(asio::make_strand(group_->executor())) {
    workers_.reserve(static_cast<std::size_t>(workerCount_));
    for (std::ptrdiff_t i = 0; i < workerCount_; ++i) {
        workers_.push_back(asio::make_strand(group_->executor()));
    }
}

DecoderPool::~DecoderPool() {
    group_->shutdown();
}

asio::awaitable<DecoderPool::DecodeResult> DecoderPool::decode(ByteBuffer buffer, CodecType codec) {
    // Plain handlers posted from one strand to the next, rather than a coroutine per step: every hop to
    // another thread is a wake-up, and this road takes two (to the pool, back to the caller). A posted
    // handler also goes through the shared queue, so a worker's request is never parked behind the thread
    // that picked it.
    auto initiate = [this, &buffer, codec](auto handler) {
        // The loop is woken after its queue is unlocked: a worker can serve the request, the caller get its
        // result and destroy the pool while this thread is still returning from the post. Its own references
        // keep the loop and the strand until it has.
        const auto group = group_;
        const auto strand = strand_;
        asio::post(strand, [this, handler = std::move(handler), buffer = std::move(buffer), codec]() mutable {
            // Advanced before anything waits, so concurrent requests land on different workers; the
            // pool's strand is free again as soon as the request is handed on.
            const auto chosen = nextWorker_;
            nextWorker_ = (nextWorker_ + 1) % static_cast<std::size_t>(workerCount_);
            asio::post(workers_[chosen], [this, handler = std::move(handler), buffer = std::move(buffer),
                                          codec]() mutable {
                std::exception_ptr error;
                DecodeResult result;
                try {
                    result = decodeNow(std::move(buffer), codec);
                } catch (...) {
                    error = std::current_exception();
                }
                auto callerExecutor = asio::get_associated_executor(handler);
                asio::post(callerExecutor, [handler = std::move(handler), error, result = std::move(result)]() mutable {
                    std::move(handler)(error, std::move(result));
                });
            });
        });
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, DecodeResult)>(
        initiate, asio::use_awaitable);
}

asio::awaitable<Frame> DecoderPool::decode(Frame frame) {
    auto result = co_await decode(frame.originalBuffer, frame.codecType);
    co_return Frame(frame.sequence, frame.filetime, frame.pts, frame.codecType, std::move(frame.originalBuffer),
                    result.dimensions, std::move(result.decompressedBuffer), std::nullopt);
}

DecoderPool::DecodeResult DecoderPool::decodeNow(ByteBuffer buffer, CodecType codec) {
    if (codec != CodecType::jpeg) {
        throw CameraError::unsupportedCodec();
    }
    auto [decompressed, dimensions] = decodeJpeg_(buffer.bytes());
    return DecodeResult{std::move(buffer), dimensions, std::move(decompressed), CodecType::jpeg};
}

} // namespace nvr
