/*
 * Tests DecoderPool: it needs at least one worker, hands requests to its workers in turn, runs
 * them at the same time, and keeps a frame's identity while dropping its parameter sets. Decoded
 * pictures are drawn into the pool's pixel-buffer cache, whose idle buffers are capped. A failed
 * request still uses up its turn and leaves the pool usable. Each test drives the pool's awaitable
 * `decode` from a separate caller EventLoopGroup, either blocking through `runOn` or collecting
 * futures from `co_spawn`.
 */
#include "NvrNet/Media/DecoderPool.hpp"
#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"

#include "MediaFixtures.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

namespace {

using namespace nvr;
using media_testing::MediaFiles;
using testing_support::runOn;

// Which worker ran each request, seen from inside the decode.
struct WorkerProbe {
    // Has to be set after the pool is built and before the first decode, because the lambda reads
    // it at call time.
    DecoderPool* pool = nullptr;
    std::mutex mutex;
    // Worker index per decode call, in call order, or -1 when no worker reported the calling
    // thread. Guarded by `mutex` because workers may record at the same time.
    std::vector<int> workers;

    // The returned lambda captures `this`, so the probe must outlive any pool that holds it. The
    // tests declare the probe before the pool for this reason.
    DecoderPool::JpegDecodeFunction function() {
        return [this](std::span<const std::uint8_t> data) {
            int worker = -1;
            // Asks each worker whether the current thread is its own. If none answers yes, -1 is
            // kept.
            for (std::size_t i = 0; i < static_cast<std::size_t>(pool->workerCount()); ++i) {
                if (pool->isOnWorker(i)) {
                    worker = static_cast<int>(i);
                }
            }
            {
                std::lock_guard lock(mutex);
                workers.push_back(worker);
            }
            return JPEGDecoder::decode(data);
        };
    }
};

TEST(DecoderPoolTest, NeedsAtLeastOneWorker) {
    // Zero and negative worker counts are both refused at construction.
    EXPECT_THROW(DecoderPool(0), std::invalid_argument);
    EXPECT_THROW(DecoderPool(-3), std::invalid_argument);
    EXPECT_NO_THROW(DecoderPool(1));
}

TEST(DecoderPoolTest, RequestsGoToTheWorkersInTurn) {
    WorkerProbe probe;
    // Declared first, so it goes last: a worker may still be waking the caller's loop as the result is taken.
    platform::EventLoopGroup caller(1);
    // The probe's function replaces the pool's decoder, so every request is recorded from inside
    // the worker that ran it.
    DecoderPool pool(3, probe.function());
    probe.pool = &pool;
    const auto jpeg = MediaFiles::shared().testPattern(64, 48);
    for (int i = 0; i < 6; ++i) {
        // Each decode is awaited before the next is sent, so the order of the record follows the
        // order of requests.
        const auto result = runOn(caller, pool.decode(jpeg, CodecType::jpeg));
        EXPECT_EQ(result.dimensions, (Dimensions{64, 48}));
    }
    // Six requests over three workers make two full rounds.
    EXPECT_EQ(probe.workers, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST(DecoderPoolTest, ThreeWorkersDecodeThreePicturesAtOnce) {
    // Each decode waits until all three have started: only a pool that runs them side by side gets past.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool allMet = true;
    // Two caller threads and futures from `co_spawn` let all three requests be in flight at once,
    // instead of waiting for each result in turn.
    platform::EventLoopGroup caller(2);
    DecoderPool pool(3, [&](std::span<const std::uint8_t> data) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        // The wait returns false after 20 s if fewer than three decodes have started. `allMet`
        // remembers any such timeout, so a pool that ran them one at a time fails here rather than
        // hanging.
        allMet = changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= 3; }) && allMet;
        lock.unlock();
        return JPEGDecoder::decode(data);
    });
    const auto jpeg = MediaFiles::shared().testPattern(64, 48);
    std::vector<std::future<DecoderPool::DecodeResult>> results;
    for (int i = 0; i < 3; ++i) {
        results.push_back(asio::co_spawn(caller.executor(), pool.decode(jpeg, CodecType::jpeg), asio::use_future));
    }
    for (auto& result : results) {
        EXPECT_EQ(result.get().dimensions, (Dimensions{64, 48}));
    }
    EXPECT_TRUE(allMet);
}

TEST(DecoderPoolTest, DecodedFrameKeepsItsIdentityAndDropsParameterSets) {
    platform::EventLoopGroup caller(1);
    DecoderPool pool(2);
    const auto jpeg = MediaFiles::shared().solidColour("0x3060C0", 64, 48);
    // Arguments are sequence, filetime, pts, codec, bytes, no dimensions, no decoded buffer, and
    // parameter sets. Dimensions and the decoded buffer are what the pool fills in.
    const Frame frame(7, 133000000000000000, MediaTime{3, 100}, CodecType::jpeg, jpeg, std::nullopt, nullptr,
                      ParameterSets{{1, 2, 3}});
    const auto decoded = runOn(caller, pool.decode(frame));
    EXPECT_EQ(decoded.sequence, 7u);
    EXPECT_EQ(decoded.filetime, 133000000000000000);
    EXPECT_EQ(decoded.pts, (MediaTime{3, 100}));
    EXPECT_EQ(decoded.codecType, CodecType::jpeg);
    // The result points at the caller's compressed bytes rather than holding a copy of them.
    EXPECT_TRUE(decoded.originalBuffer.sharesStorageWith(jpeg));
    EXPECT_EQ(decoded.originalBuffer.size(), jpeg.size());
    EXPECT_EQ(decoded.dimensions, (Dimensions{64, 48}));
    EXPECT_FALSE(decoded.parameterSets);
    ASSERT_TRUE(decoded.decompressedBuffer);
    const auto& pixels = *decoded.decompressedBuffer->buffer();
    EXPECT_EQ(pixels.pixelFormat(), PixelBuffer::formatBGRA);
    EXPECT_EQ(pixels.width(), 64);
    PixelBuffer::ReadLock lock(pixels);
    // Four bytes per BGRA pixel, so column 30 of row 20 starts 120 bytes into that row.
    const auto* p = lock.baseAddress() + 20 * pixels.bytesPerRow() + 4 * 30;
    // The channels come out in B, G, R order. The tolerance of 8 allows for JPEG loss, while alpha
    // must be exactly opaque.
    EXPECT_NEAR(p[0], 0xC0, 8);
    EXPECT_NEAR(p[1], 0x60, 8);
    EXPECT_NEAR(p[2], 0x30, 8);
    EXPECT_EQ(p[3], 255);
}

// Blue, green, red of the pixel at (30, 20).
std::array<int, 3> poolPixel(const DecoderPool::DecodeResult& result) {
    const auto& pixels = *result.decompressedBuffer->buffer();
    PixelBuffer::ReadLock lock(pixels);
    const auto* p = lock.baseAddress() + 20 * pixels.bytesPerRow() + 4 * 30;
    return {p[0], p[1], p[2]};
}

const std::uint8_t* poolPixelAddress(const DecoderPool::DecodeResult& result) {
    // The read lock is a temporary, so the address is only good for comparing buffers, not for
    // reading pixels.
    return PixelBuffer::ReadLock(*result.decompressedBuffer->buffer()).baseAddress();
}

void expectPoolColour(const DecoderPool::DecodeResult& result, std::array<int, 3> bgr) {
    const auto pixel = poolPixel(result);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixel[c], bgr[c], 8) << "channel " << c;
    }
}

TEST(DecoderPoolTest, PicturesAreDrawnIntoReturnedBuffersOfTheirSizeNeverIntoHeldOnes) {
    platform::EventLoopGroup caller(1);
    DecoderPool pool(2);
    auto& files = MediaFiles::shared();
    const auto decodeColour = [&](const char* rgb, int width, int height) {
        return runOn(caller, pool.decode(files.solidColour(rgb, width, height), CodecType::jpeg));
    };

    const auto blue = decodeColour("0x0000FF", 64, 48);
    auto red = decodeColour("0xFF0000", 64, 48);
    // While both pictures are held they must have separate buffers.
    EXPECT_NE(poolPixelAddress(blue), poolPixelAddress(red));
    const auto* redAddress = poolPixelAddress(red);
    // Dropping the last reference returns red's buffer to the pool's cache.
    red = {};
    // Another size between two of the same: the returned buffer waits for its own size.
    auto small = decodeColour("0x808080", 32, 16);
    EXPECT_NE(poolPixelAddress(small), redAddress);
    small = {};
    // Red's and small's buffers are both idle, each waiting for its own size.
    EXPECT_EQ(pool.pixelBuffers().idleCount(), 2u);

    const auto green = decodeColour("0x00FF00", 64, 48);
    // A 64×48 request reuses the buffer red gave back.
    EXPECT_EQ(poolPixelAddress(green), redAddress);
    expectPoolColour(green, {0, 255, 0});
    // Blue's buffer was held throughout and still shows blue, so drawing green did not touch it.
    expectPoolColour(blue, {255, 0, 0});

    // However many pictures were held at once, the pool keeps no more idle buffers than its cap.
    std::vector<DecoderPool::DecodeResult> held;
    for (int i = 0; i < 7; ++i) {
        // Widths alternate between 64 and 72, so both sizes are left idle when the pictures are
        // released.
        held.push_back(decodeColour("0x102030", 64 + 8 * (i % 2), 48));
    }
    held.clear();
    // With two workers the cache is capped at twice the per-worker count, and all seven releases
    // together fill it exactly to that cap.
    EXPECT_EQ(pool.pixelBuffers().idleCount(), 2 * DecoderPool::idleBuffersPerWorker);
    EXPECT_EQ(pool.pixelBuffers().maxIdleBuffers(), 2 * DecoderPool::idleBuffersPerWorker);
}

TEST(DecoderPoolTest, FailuresLeaveThePoolUsableWithTheTurnPassedOn) {
    WorkerProbe probe;
    platform::EventLoopGroup caller(1);
    DecoderPool pool(3, probe.function());
    probe.pool = &pool;
    const auto jpeg = MediaFiles::shared().testPattern(64, 48);

    try {
        // Four bytes that are not a JPEG must fail inside the decoder and surface as its
        // DomainError.
        runOn(caller, pool.decode(media_testing::bytes({1, 2, 3, 4}), CodecType::jpeg));
        // Reached only if the decode unexpectedly succeeded.
        ADD_FAILURE() << "decoded";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "JPEGDecoder");
        EXPECT_EQ(error.code(), 1);
        EXPECT_STREQ(error.what(), "Failed to create CGImage from JPEG data");
    }
    for (auto codec : {CodecType::h264, CodecType::h265}) {
        try {
            runOn(caller, pool.decode(jpeg, codec));
            ADD_FAILURE() << "decoded";
        } catch (const CameraError& error) {
            EXPECT_EQ(error.kind(), CameraError::Kind::unsupportedCodec);
        }
    }
    // This is the fourth request, so the turn has come back round to worker 0.
    EXPECT_EQ(runOn(caller, pool.decode(jpeg, CodecType::jpeg)).dimensions, (Dimensions{64, 48}));
    // The bad JPEG reached worker 0, the two other codecs took workers 1 and 2 without decoding.
    EXPECT_EQ(probe.workers, (std::vector<int>{0, 0}));
}

} // namespace
