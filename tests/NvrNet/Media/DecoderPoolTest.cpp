#include "NvrNet/Media/DecoderPool.hpp"
#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/JPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"

#include "MediaFixtures.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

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
    DecoderPool* pool = nullptr;
    std::mutex mutex;
    std::vector<int> workers;

    DecoderPool::JpegDecodeFunction function() {
        return [this](std::span<const std::uint8_t> data) {
            int worker = -1;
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
    EXPECT_THROW(DecoderPool(0), std::invalid_argument);
    EXPECT_THROW(DecoderPool(-3), std::invalid_argument);
    EXPECT_NO_THROW(DecoderPool(1));
}

TEST(DecoderPoolTest, RequestsGoToTheWorkersInTurn) {
    WorkerProbe probe;
    // Declared first, so it goes last: a worker may still be waking the caller's loop as the result is taken.
    platform::EventLoopGroup caller(1);
    DecoderPool pool(3, probe.function());
    probe.pool = &pool;
    const auto jpeg = MediaFiles::shared().testPattern(64, 48);
    for (int i = 0; i < 6; ++i) {
        const auto result = runOn(caller, pool.decode(jpeg, CodecType::jpeg));
        EXPECT_EQ(result.dimensions, (Dimensions{64, 48}));
    }
    EXPECT_EQ(probe.workers, (std::vector<int>{0, 1, 2, 0, 1, 2}));
}

TEST(DecoderPoolTest, ThreeWorkersDecodeThreePicturesAtOnce) {
    // Each decode waits until all three have started: only a pool that runs them side by side gets past.
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    bool allMet = true;
    platform::EventLoopGroup caller(2);
    DecoderPool pool(3, [&](std::span<const std::uint8_t> data) {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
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
    const Frame frame(7, 133000000000000000, MediaTime{3, 100}, CodecType::jpeg, jpeg, std::nullopt, nullptr,
                      ParameterSets{{1, 2, 3}});
    const auto decoded = runOn(caller, pool.decode(frame));
    EXPECT_EQ(decoded.sequence, 7u);
    EXPECT_EQ(decoded.filetime, 133000000000000000);
    EXPECT_EQ(decoded.pts, (MediaTime{3, 100}));
    EXPECT_EQ(decoded.codecType, CodecType::jpeg);
    EXPECT_TRUE(decoded.originalBuffer.sharesStorageWith(jpeg));
    EXPECT_EQ(decoded.originalBuffer.size(), jpeg.size());
    EXPECT_EQ(decoded.dimensions, (Dimensions{64, 48}));
    EXPECT_FALSE(decoded.parameterSets);
    ASSERT_TRUE(decoded.decompressedBuffer);
    const auto& pixels = *decoded.decompressedBuffer->buffer();
    EXPECT_EQ(pixels.pixelFormat(), PixelBuffer::formatBGRA);
    EXPECT_EQ(pixels.width(), 64);
    PixelBuffer::ReadLock lock(pixels);
    const auto* p = lock.baseAddress() + 20 * pixels.bytesPerRow() + 4 * 30;
    EXPECT_NEAR(p[0], 0xC0, 8);
    EXPECT_NEAR(p[1], 0x60, 8);
    EXPECT_NEAR(p[2], 0x30, 8);
    EXPECT_EQ(p[3], 255);
}

TEST(DecoderPoolTest, FailuresLeaveThePoolUsableWithTheTurnPassedOn) {
    WorkerProbe probe;
    platform::EventLoopGroup caller(1);
    DecoderPool pool(3, probe.function());
    probe.pool = &pool;
    const auto jpeg = MediaFiles::shared().testPattern(64, 48);

    try {
        runOn(caller, pool.decode(media_testing::bytes({1, 2, 3, 4}), CodecType::jpeg));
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
    EXPECT_EQ(runOn(caller, pool.decode(jpeg, CodecType::jpeg)).dimensions, (Dimensions{64, 48}));
    // The bad JPEG reached worker 0, the two other codecs took workers 1 and 2 without decoding.
    EXPECT_EQ(probe.workers, (std::vector<int>{0, 0}));
}

} // namespace
