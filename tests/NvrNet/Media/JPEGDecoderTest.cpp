/*
 * Checks the stateless JPEGDecoder::decode and the pooled SoftwareJPEGDecoder against fixture
 * pictures. The stateless decoder is tested for size, BGRA byte order with opaque alpha,
 * progressive input, its numbered error codes, reuse of released memory and decoding on several
 * threads. The pooled one is tested for building one pixel buffer pool per size, handing out a
 * distinct buffer while others are held, matching the stateless decoder's pixels and naming the
 * cause of each failure. pixelAt reads raw pixels under a read lock; the other helpers compare
 * them or check thrown errors.
 */
#include "NvrNet/Media/JPEGDecoder.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/SoftwareJPEGDecoder.hpp"

#include "MediaFixtures.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace nvr;
using media_testing::MediaFiles;
using testing_support::runOn;

// The pixel at (x, y) as blue, green, red, fourth byte.
std::array<int, 4> pixelAt(const PixelBuffer& buffer, std::int64_t x, std::int64_t y) {
    // Reads under a read lock; rows are bytesPerRow apart rather than 4 * width and each pixel
    // takes 4 bytes, so (3, 2) starts at 2 * bytesPerRow + 12.
    PixelBuffer::ReadLock lock(buffer);
    const auto* p = lock.baseAddress() + static_cast<std::size_t>(y) * buffer.bytesPerRow() + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

// Compares only blue, green and red, each within the tolerance; the fourth byte is never checked
// here.
void expectNear(std::array<int, 4> pixel, std::array<int, 3> bgr, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(pixel[c] - bgr[c]), tolerance) << "channel " << c << ": " << pixel[c] << " vs " << bgr[c];
    }
}

// Passes only when decode throws a DomainError of domain JPEGDecoder with this code and message;
// returning normally fails the test, and other exceptions leave it.
void expectDecoderError(const std::function<void()>& decode, std::int64_t code, std::string_view text) {
    try {
        decode();
        ADD_FAILURE() << "decoded";
    } catch (const DomainError& error) {
        EXPECT_EQ(error.domain(), "JPEGDecoder");
        EXPECT_EQ(error.code(), code);
        EXPECT_EQ(error.userMessage(), text);
    }
}

TEST(JPEGDecoderTest, DecodesPicturesOfEverySizeIntoBGRAWithOpaqueAlpha) {
    auto& files = MediaFiles::shared();
    // 33x17 has sides that are not multiples of 8 or 16.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{16, 16}, {33, 17}, {640, 480}, {1280, 720}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const auto [decoded, size] = JPEGDecoder::decode(files.testPattern(w, h).bytes());
        EXPECT_EQ(size, (Dimensions{w, h}));
        const auto& buffer = decoded->buffer();
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->width(), w);
        EXPECT_EQ(buffer->height(), h);
        EXPECT_EQ(buffer->pixelFormat(), PixelBuffer::formatBGRA);
        // No lock is left held on the buffer once decode returns.
        EXPECT_EQ(buffer->lockCount(), 0);
        // Samples every 7th row and every 5th column; each sampled fourth byte must be 255.
        for (std::int64_t y = 0; y < h; y += 7) {
            for (std::int64_t x = 0; x < w; x += 5) {
                ASSERT_EQ(pixelAt(*buffer, x, y)[3], 255);
            }
        }
    }
}

TEST(JPEGDecoderTest, SolidColoursComeOutBlueGreenRed) {
    struct Case {
        std::string rgb;
        std::array<int, 3> bgr;
    };
    // Each colour is given as text in red-green-blue order and must read back reversed; for
    // example, 0x3060C0 comes out as blue 0xC0, green 0x60, red 0x30.
    for (const auto& c : std::vector<Case>{{"0x3060C0", {0xC0, 0x60, 0x30}},
                                           {"0xFF0000", {0, 0, 255}},
                                           {"0x00FF00", {0, 255, 0}},
                                           {"0x0000FF", {255, 0, 0}}}) {
        SCOPED_TRACE(c.rgb);
        const auto [decoded, size] = JPEGDecoder::decode(MediaFiles::shared().solidColour(c.rgb, 64, 48).bytes());
        EXPECT_EQ(size, (Dimensions{64, 48}));
        // The centre of the 64x48 picture; a tolerance of 8 allows for JPEG loss.
        const auto pixel = pixelAt(*decoded->buffer(), 31, 23);
        expectNear(pixel, c.bgr, 8);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST(JPEGDecoderTest, ProgressivePicturesDecodeLikeTheirBaselineOriginal) {
    auto& files = MediaFiles::shared();
    const auto [baseline, baselineSize] = JPEGDecoder::decode(files.testPattern(160, 120).bytes());
    const auto [progressive, progressiveSize] = JPEGDecoder::decode(files.progressive(160, 120).bytes());
    EXPECT_EQ(progressiveSize, baselineSize);
    // Re-encoding loses a little; the pictures stay alike point by point.
    for (std::int64_t y = 4; y < 120; y += 16) {
        for (std::int64_t x = 4; x < 160; x += 16) {
            const auto a = pixelAt(*baseline->buffer(), x, y);
            // Each point on a 16-pixel grid starting at (4, 4) may differ by up to 40 per channel.
            expectNear(pixelAt(*progressive->buffer(), x, y), {a[0], a[1], a[2]}, 40);
        }
    }
}

TEST(JPEGDecoderTest, AnythingButAWholeJpegPictureIsCodeOne) {
    auto& files = MediaFiles::shared();
    const auto good = files.testPattern(320, 240);
    struct Case {
        std::string name;
        ByteBuffer bytes;
    };
    // The inputs fail at different stages, from no bytes at all to a damaged scan, yet all give
    // code 1 and the same message.
    const std::vector<Case> cases = {
        {"empty", ByteBuffer()},
        {"not an image", media_testing::bytes({'h', 'e', 'l', 'l', 'o'})},
        {"a PNG", files.png(32, 32)},
        {"cut before the frame header", media_testing::truncated(good, 40)},
        {"cut in the scan", media_testing::truncated(good, good.size() / 2)},
        {"corrupted scan", media_testing::corruptedScan(good)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectDecoderError([&] { JPEGDecoder::decode(c.bytes.bytes()); }, 1, "Failed to create CGImage from JPEG data");
    }
}

TEST(JPEGDecoderTest, PicturesLargerThanABufferMayHoldAreCodeTwo) {
    // A valid header for 16384 x 16384 (2^28 pixels) with nothing behind it.
    auto jpeg = MediaFiles::shared().testPattern(16, 16).toVector();
    // Starts past the two start-of-image bytes; i + 8 < size keeps every byte written below inside
    // the picture.
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // In a JPEG frame header, bytes i+5..i+6 hold the height and i+7..i+8 the width, both
            // big-endian; only the first FF C0 found is changed.
            jpeg[i + 5] = 0x40, jpeg[i + 6] = 0x00, jpeg[i + 7] = 0x40, jpeg[i + 8] = 0x00;
            break;
        }
    }
    // A size this large gives code 2, not code 1.
    expectDecoderError([&] { JPEGDecoder::decode(jpeg); }, 2, "Failed to create CVPixelBuffer");
}

TEST(JPEGDecoderTest, AHeldPictureIsNeverDrawnOverAndAReleasedOneIsUsedAgain) {
    auto& files = MediaFiles::shared();
    const auto [blue, blueSize] = JPEGDecoder::decode(files.solidColour("0x0000FF", 64, 48).bytes());
    const auto [red, redSize] = JPEGDecoder::decode(files.solidColour("0xFF0000", 64, 48).bytes());
    // Two pictures held at once get separate buffers.
    EXPECT_NE(blue->buffer().get(), red->buffer().get());
    expectNear(pixelAt(*blue->buffer(), 10, 10), {255, 0, 0}, 8);
    expectNear(pixelAt(*red->buffer(), 10, 10), {0, 0, 255}, 8);

    // Once the last holder lets go, the next picture of that size on this thread is drawn into its memory.
    auto grey = JPEGDecoder::decode(files.solidColour("0x808080", 64, 48).bytes()).first;
    // The lock is a temporary that ends with this statement; only the address is kept.
    const auto* greyAddress = PixelBuffer::ReadLock(*grey->buffer()).baseAddress();
    // Drops the last holder of the grey picture, so its memory can be handed out again.
    grey.reset();
    const auto green = JPEGDecoder::decode(files.solidColour("0x00FF00", 64, 48).bytes()).first;
    EXPECT_EQ(PixelBuffer::ReadLock(*green->buffer()).baseAddress(), greyAddress);
    expectNear(pixelAt(*green->buffer(), 10, 10), {0, 255, 0}, 8);
    // The still-held blue and red pictures keep their colours after green reuses the grey memory.
    expectNear(pixelAt(*blue->buffer(), 10, 10), {255, 0, 0}, 8);
    expectNear(pixelAt(*red->buffer(), 10, 10), {0, 0, 255}, 8);
}

TEST(JPEGDecoderTest, DecodesOnManyThreadsAtOnce) {
    const auto jpeg = MediaFiles::shared().testPattern(320, 240);
    // Decoded once on the main thread to give the expected size and bytes.
    const auto [reference, size] = JPEGDecoder::decode(jpeg.bytes());
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const auto [decoded, decodedSize] = JPEGDecoder::decode(jpeg.bytes());
                PixelBuffer::ReadLock a(*decoded->buffer());
                PixelBuffer::ReadLock b(*reference->buffer());
                // A decode counts as matching only when its size and all dataSize bytes agree with
                // the reference.
                same += decodedSize == size &&
                        std::memcmp(a.baseAddress(), b.baseAddress(), decoded->buffer()->dataSize()) == 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 4 threads times 5 decodes: all 20 must match.
    EXPECT_EQ(same.load(), 20);
}

class SoftwareJPEGDecoderTest : public ::testing::Test {
protected:
    // Wraps the bytes in a sample without a format description and waits for the pooled decoder's
    // result.
    SendableCVPixelBuffer decode(const ByteBuffer& bytes) {
        return runOn(context_, decoder_.decode(SendableCMSampleBuffer(SampleBuffer{bytes, std::nullopt})));
    }
    // Fails the test unless decode throws a JPEGDecoderError of this kind.
    void expectFailure(const ByteBuffer& bytes, JPEGDecoderError::Kind kind) {
        try {
            decode(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const JPEGDecoderError& error) {
            EXPECT_EQ(error.kind(), kind) << error.debugDescription();
        }
    }

    asio::io_context context_;
    // Declared after context_, which is therefore constructed first, because the decoder takes its
    // executor.
    SoftwareJPEGDecoder decoder_{context_.get_executor()};
};

TEST_F(SoftwareJPEGDecoderTest, ReusesThePoolForOneSizeAndRebuildsItForAnother) {
    auto& files = MediaFiles::shared();
    // No pool exists until the first decode.
    EXPECT_FALSE(decoder_.pixelBufferPool());

    const auto first = decode(files.testPattern(640, 480));
    const auto pool = decoder_.pixelBufferPool();
    ASSERT_TRUE(pool);
    EXPECT_EQ(decoder_.poolDimensions(), (Dimensions{640, 480}));
    // The pool keeps room for at least three buffers.
    EXPECT_GE(pool->minimumBufferCount(), 3u);
    EXPECT_EQ(first.buffer->width(), 640);
    const auto* firstAddress = PixelBuffer::ReadLock(*first.buffer).baseAddress();

    // While the first picture is held, the second gets another buffer of the same pool.
    auto second = decode(files.testPattern(640, 480));
    EXPECT_EQ(decoder_.pixelBufferPool(), pool);
    EXPECT_NE(PixelBuffer::ReadLock(*second.buffer).baseAddress(), firstAddress);
    const auto* secondAddress = PixelBuffer::ReadLock(*second.buffer).baseAddress();
    // Releasing the second picture frees its buffer, and the next 640x480 decode gets that same
    // memory.
    second.buffer.reset();
    const auto third = decode(files.testPattern(640, 480));
    EXPECT_EQ(PixelBuffer::ReadLock(*third.buffer).baseAddress(), secondAddress);

    // A new size replaces the pool with one of 1280x720.
    const auto large = decode(files.testPattern(1280, 720));
    EXPECT_NE(decoder_.pixelBufferPool(), pool);
    EXPECT_EQ(decoder_.poolDimensions(), (Dimensions{1280, 720}));
    EXPECT_EQ(decoder_.pixelBufferPool()->width(), 1280);
    EXPECT_EQ(decoder_.pixelBufferPool()->height(), 720);
    EXPECT_EQ(large.buffer->width(), 1280);
    EXPECT_EQ(large.buffer->height(), 720);
    EXPECT_EQ(first.buffer->width(), 640); // pictures of the old pool stay intact
}

TEST_F(SoftwareJPEGDecoderTest, DrawsTheSamePixelsAsTheStatelessDecoder) {
    const auto jpeg = MediaFiles::shared().solidColour("0x3060C0", 64, 48);
    const auto pooled = decode(jpeg);
    // The same bytes through the stateless decoder; only blue, green and red are compared, on a
    // 5-pixel grid.
    const auto [plain, size] = JPEGDecoder::decode(jpeg.bytes());
    for (std::int64_t y = 0; y < 48; y += 5) {
        for (std::int64_t x = 0; x < 64; x += 5) {
            const auto a = pixelAt(*pooled.buffer, x, y);
            const auto b = pixelAt(*plain->buffer(), x, y);
            ASSERT_EQ(std::vector<int>(a.begin(), a.begin() + 3), std::vector<int>(b.begin(), b.begin() + 3));
        }
    }
}

TEST_F(SoftwareJPEGDecoderTest, FailuresNameTheirCauseAndNeverHandOutAnUndrawnBuffer) {
    auto& files = MediaFiles::shared();
    const auto good = files.testPattern(320, 240);
    // Empty bytes fail before any image source is made.
    expectFailure(ByteBuffer(), JPEGDecoderError::Kind::missingDataBuffer);
    expectFailure(media_testing::bytes({'n', 'o', 'p', 'e'}), JPEGDecoderError::Kind::imageSourceCreationFailed);
    expectFailure(files.png(32, 32), JPEGDecoderError::Kind::imageSourceCreationFailed);
    // A cut before the frame header fails at image-source creation; cuts inside the scan and a
    // corrupted scan fail later, at decode.
    expectFailure(media_testing::truncated(good, 40), JPEGDecoderError::Kind::imageSourceCreationFailed);
    expectFailure(media_testing::truncated(good, good.size() / 2), JPEGDecoderError::Kind::imageDecodeFailed);
    expectFailure(media_testing::corruptedScan(good), JPEGDecoderError::Kind::imageDecodeFailed);
    // The decoder carries on with the next good picture.
    EXPECT_EQ(decode(good).buffer->width(), 320);
}

} // namespace
