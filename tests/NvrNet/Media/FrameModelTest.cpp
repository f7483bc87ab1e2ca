/*
 * Tests the media value types and their helpers: Frame construction and its PTS fallback, and the
 * mapping of the monotonic clock onto wall-clock microseconds, including saturation. Also covered
 * are PixelBuffer row alignment, size refusal and lock counting, and reuse and capping of idle
 * buffers in PixelBufferPool and PixelBufferCache, even across threads and past the owner's
 * lifetime. The rest checks the numbering and text forms of the error types, and `with`.
 */
#include "NvrAPI/FiletimeTicks.hpp"
#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/Frame.hpp"
#include "NvrNet/Media/JPEGDecoderError.hpp"
#include "NvrNet/Media/JpegTools.hpp"
#include "NvrNet/Media/MediaTime.hpp"
#include "NvrNet/Media/PixelBuffer.hpp"
#include "NvrNet/Media/PixelBufferCache.hpp"
#include "NvrNet/Media/With.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>

namespace {

using namespace nvr;
using namespace std::chrono_literals;

// Microseconds since the system clock's epoch, an independent reference for
// `monotonicToEpochMicros`.
std::int64_t wallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TEST(FrameTest, JpegFrameIsMadeNowUndecodedWithItsBytesShared) {
    const ByteBuffer jpeg(std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9});
    const auto before = FiletimeTicks::now();
    // This short constructor stamps the current FILETIME and fixes the codec to JPEG, leaving pts,
    // the decoded buffer and parameter sets empty.
    const Frame frame(5, jpeg, Dimensions{640, 480});
    const auto after = FiletimeTicks::now();

    EXPECT_EQ(frame.sequence, 5u);
    EXPECT_EQ(frame.codecType, CodecType::jpeg);
    EXPECT_FALSE(frame.pts);
    EXPECT_FALSE(frame.decompressedBuffer);
    EXPECT_FALSE(frame.parameterSets);
    EXPECT_EQ(frame.dimensions, (Dimensions{640, 480}));
    EXPECT_TRUE(frame.originalBuffer.sharesStorageWith(jpeg));
    EXPECT_GE(frame.filetime, before);
    EXPECT_LE(frame.filetime, after);
    EXPECT_GT(frame.filetime, 130000000000000000); // a present-day FILETIME
}

TEST(FrameTest, FullConstructorTakesDimensionsBeforeTheDecodedBufferAndCopiesShareIt) {
    auto decoded = std::make_shared<DecompressedBuffer>(PixelBuffer::create(4, 4));
    const ParameterSets sets{{0x67, 0x42}, {0x68, 0xCE}};
    // Argument order is sequence, filetime, pts, codec, bytes, dimensions, decoded buffer,
    // parameter sets. Dimensions come before the decoded buffer.
    const Frame frame(9, 133000000000000000, MediaTime{42, 90000}, CodecType::h264, ByteBuffer({1, 2, 3}),
                      Dimensions{4, 4}, decoded, sets);
    EXPECT_EQ(frame.sequence, 9u);
    EXPECT_EQ(frame.filetime, 133000000000000000);
    EXPECT_EQ(frame.pts, (MediaTime{42, 90000}));
    EXPECT_EQ(frame.codecType, CodecType::h264);
    EXPECT_EQ(frame.dimensions, (Dimensions{4, 4}));
    EXPECT_EQ(frame.parameterSets, sets);

    // Copying a frame shares the decoded buffer and the compressed storage instead of duplicating
    // them.
    const Frame copy = frame;
    EXPECT_EQ(copy.decompressedBuffer.get(), decoded.get());
    EXPECT_EQ(copy.decompressedBuffer->buffer().get(), decoded->buffer().get());
    EXPECT_TRUE(copy.originalBuffer.sharesStorageWith(frame.originalBuffer));
}

TEST(FrameTest, PtsIsTheSetTimeOrTheFiletimeInHundredthsOfASecond) {
    const Frame timed(1, 133000000000000000, MediaTime{7, 30}, CodecType::jpeg, {}, std::nullopt, nullptr,
                      std::nullopt);
    EXPECT_EQ(timed.PTS(), (MediaTime{7, 30}));

    const Frame untimed(1, 133000000012345678, std::nullopt, CodecType::jpeg, {}, std::nullopt, nullptr, std::nullopt);
    // Without pts, the filetime in 100-ns ticks is divided by 100000 into hundredths of a second:
    // 133000000012345678 / 100000 truncates to 1330000000123.
    EXPECT_EQ(untimed.PTS(), (MediaTime{1330000000123, 100}));

    const Frame extreme(1, std::numeric_limits<std::int64_t>::max(), std::nullopt, CodecType::jpeg, {}, std::nullopt,
                        nullptr, std::nullopt);
    // The division cannot overflow, even at the largest filetime.
    EXPECT_EQ(extreme.PTS().value, std::numeric_limits<std::int64_t>::max() / 100000);
}

TEST(MediaTimeTest, MonotonicInstantsMapOntoTheWallClock) {
    // The margins only guard against a descheduled thread, which a busy machine can hold back for a long while;
    // undisturbed, the figures agree within microseconds, and a wrong mapping misses by far more than a second.
    constexpr double margin = 2000000.0;
    // The wall-clock readings bracket the mapping, so `mapped` must lie between them within the
    // margin.
    const auto now = platform::ContinuousClock::now();
    const auto before = wallMicros();
    const auto mapped = monotonicToEpochMicros(now);
    const auto earlier = monotonicToEpochMicros(now - 2s);
    const auto after = wallMicros();
    // `mapped` is the wall clock at the moment `now` was read, a moment before `before`.
    EXPECT_LE(mapped, after);
    EXPECT_NEAR(static_cast<double>(mapped), static_cast<double>(before), margin);
    // An instant 2 s earlier must map 2000000 µs earlier.
    EXPECT_NEAR(static_cast<double>(mapped - earlier), 2000000.0, margin / 2); // tells 2 s from none

    const auto pts = makePTS(now);
    // `makePTS` expresses the mapped instant in microseconds.
    EXPECT_EQ(pts.timescale, 1000000);
    EXPECT_NEAR(static_cast<double>(pts.value), static_cast<double>(mapped), margin);
}

TEST(MediaTimeTest, InstantsFarOutsideSixtyFourBitsOfNanosecondsSaturate) {
    using Instant = platform::ContinuousInstant;
    const auto far = monotonicToEpochMicros(Instant::max());
    const auto past = monotonicToEpochMicros(Instant::min());
    // The largest instant saturates to the 64-bit nanosecond limit, which then becomes
    // microseconds through division by 1000.
    EXPECT_EQ(far, std::numeric_limits<std::int64_t>::max() / 1000);
    // The distance saturates at the 64-bit limit; the wall clock is then added to it without wrapping.
    EXPECT_LT(past, std::numeric_limits<std::int64_t>::min() / 1000 + 2000000000000000);
    // Adding the positive wall-clock offset lifts the result above the saturated floor. The upper
    // bound allows an offset of up to 2e15 µs.
    EXPECT_GT(past, std::numeric_limits<std::int64_t>::min() / 1000);
}

TEST(PixelBufferTest, RowsAreAlignedOrAsAskedAndImpossibleSizesAreRefused) {
    const auto aligned = PixelBuffer::create(10, 3);
    ASSERT_TRUE(aligned);
    // 10 BGRA pixels need 40 bytes, which is padded up to a 64-byte row. Three rows then give the
    // 192-byte size below.
    EXPECT_EQ(aligned->bytesPerRow(), 64u);
    EXPECT_EQ(aligned->pixelFormat(), PixelBuffer::formatBGRA);
    EXPECT_EQ(aligned->dataSize(), 192u);

    const auto padded = PixelBuffer::create(10, 3, PixelBuffer::formatBGRA, 44);
    ASSERT_TRUE(padded);
    // An explicit row length that fits the pixels is kept as given, without rounding.
    EXPECT_EQ(padded->bytesPerRow(), 44u);

    EXPECT_FALSE(PixelBuffer::create(10, 3, PixelBuffer::formatBGRA, 39)); // shorter than its pixels
    EXPECT_FALSE(PixelBuffer::create(-1, 3));
    EXPECT_FALSE(PixelBuffer::create(65535, 65535)); // 16 GiB from a 20-byte header: refused
    // A width times bytes per pixel that cannot fit in 64 bits is refused.
    EXPECT_FALSE(PixelBuffer::create(std::numeric_limits<std::int64_t>::max(), 2));
    // 8192 × 8192 BGRA is 256 MiB and is still accepted.
    EXPECT_TRUE(PixelBuffer::create(8192, 8192));

    const auto empty = PixelBuffer::create(0, 5);
    ASSERT_TRUE(empty);
    PixelBuffer::ReadLock lock(*empty);
    // A zero-width buffer exists but has no memory behind it.
    EXPECT_EQ(lock.baseAddress(), nullptr);
}

TEST(PixelBufferTest, LocksAreCountedAndReleasedWithTheirScope) {
    const auto buffer = PixelBuffer::create(4, 4);
    {
        PixelBuffer::WriteLock write(*buffer);
        PixelBuffer::ReadLock read(*buffer);
        // Read and write locks can be held together, and each one counts.
        EXPECT_EQ(buffer->lockCount(), 2);
        EXPECT_EQ(read.baseAddress(), write.baseAddress());
    }
    EXPECT_EQ(buffer->lockCount(), 0);
}

TEST(PixelBufferPoolTest, ReleasedBuffersAreHandedOutAgainAndTheIdleOnesAreCapped) {
    // Buffers of 32×16, with at most 3 kept idle.
    const auto pool = PixelBufferPool::create(32, 16, 3);
    ASSERT_TRUE(pool);
    std::vector<PixelBufferRef> held;
    std::set<const std::uint8_t*> addresses;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool->createPixelBuffer());
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->width(), 32);
        EXPECT_EQ(held.back()->height(), 16);
        // Taken while all five are held, so the addresses must be distinct.
        addresses.insert(PixelBuffer::ReadLock(*held.back()).baseAddress());
    }
    EXPECT_EQ(addresses.size(), 5u);
    held.clear(); // five come back, three are kept

    std::set<const std::uint8_t*> again;
    for (int i = 0; i < 5; ++i) {
        held.push_back(pool->createPixelBuffer());
        again.insert(PixelBuffer::ReadLock(*held.back()).baseAddress());
    }
    int reused = 0;
    for (auto* address : again) {
        reused += addresses.contains(address) ? 1 : 0;
    }
    // At least the three kept idle come back. More may match because freed memory can return from
    // the allocator at the same address.
    EXPECT_GE(reused, 3);

    // Zero width and an oversized area both make pool creation fail.
    EXPECT_FALSE(PixelBufferPool::create(0, 16, 3));
    EXPECT_FALSE(PixelBufferPool::create(100000, 100000, 3));
}

TEST(PixelBufferPoolTest, BuffersOutliveTheirPoolAndComeBackFromOtherThreads) {
    auto pool = PixelBufferPool::create(8, 8, 3);
    auto buffer = pool->createPixelBuffer();
    const auto* address = PixelBuffer::ReadLock(*buffer).baseAddress();
    // Releasing on another thread still returns the buffer to the pool, which hands it out again
    // below.
    std::thread([held = std::move(buffer)]() mutable { held.reset(); }).join();
    EXPECT_EQ(PixelBuffer::ReadLock(*pool->createPixelBuffer()).baseAddress(), address);

    auto survivor = pool->createPixelBuffer();
    // Destroying the pool does not invalidate a buffer that is still out.
    pool.reset();
    EXPECT_EQ(survivor->width(), 8); // still usable; freed normally when released
    survivor.reset();
}

const std::uint8_t* cachedAddress(const PixelBufferRef& buffer) {
    return PixelBuffer::ReadLock(*buffer).baseAddress();
}

TEST(PixelBufferCacheTest, AHeldBufferIsNeverHandedOutAndAReturnedOneIsHandedOutAgain) {
    PixelBufferCache cache(4);
    auto first = cache.take(32, 16);
    auto second = cache.take(32, 16);
    ASSERT_TRUE(first && second);
    EXPECT_NE(cachedAddress(first), cachedAddress(second));
    EXPECT_EQ(first->width(), 32);
    EXPECT_EQ(first->height(), 16);
    EXPECT_EQ(first->pixelFormat(), PixelBuffer::formatBGRA);

    const auto* secondAddress = cachedAddress(second);
    second.reset();
    // Only the released buffer is idle, since `first` is still held.
    EXPECT_EQ(cache.idleCount(), 1u);
    const auto third = cache.take(32, 16);
    EXPECT_EQ(cachedAddress(third), secondAddress);
    EXPECT_NE(cachedAddress(third), cachedAddress(first));
    EXPECT_EQ(cache.idleCount(), 0u);

    // A copy of the reference keeps it out of the cache until the last holder lets go.
    auto copy = first;
    first.reset();
    // The copy still holds the buffer, so it has not returned yet.
    EXPECT_EQ(cache.idleCount(), 0u);
    copy.reset();
    EXPECT_EQ(cache.idleCount(), 1u);
}

TEST(PixelBufferCacheTest, BuffersAreHandedOutOnlyForTheirOwnSizeAndFormat) {
    PixelBufferCache cache(8);
    auto wide = cache.take(64, 48);
    auto small = cache.take(32, 16);
    // Same size with another format.
    auto other = cache.take(64, 48, 0x52474241); // 'RGBA'
    const auto* wideAddress = cachedAddress(wide);
    const auto* smallAddress = cachedAddress(small);
    const auto* otherAddress = cachedAddress(other);
    wide.reset();
    small.reset();
    other.reset();

    struct Ask {
        std::int64_t width;
        std::int64_t height;
        std::uint32_t format;
        const std::uint8_t* expected; // null: a new buffer
    };
    // Expected reuse is keyed on width, height and format together.
    const std::vector<Ask> asks{
        {48, 64, PixelBuffer::formatBGRA, nullptr}, // the sides swapped are another size
        {64, 48, PixelBuffer::formatBGRA, wideAddress},
        {32, 16, PixelBuffer::formatBGRA, smallAddress},
        {64, 48, 0x52474241, otherAddress},
    };
    std::vector<PixelBufferRef> held;
    for (const auto& ask : asks) {
        SCOPED_TRACE(testing::Message() << ask.width << "x" << ask.height);
        held.push_back(cache.take(ask.width, ask.height, ask.format));
        ASSERT_TRUE(held.back());
        EXPECT_EQ(held.back()->width(), ask.width);
        EXPECT_EQ(held.back()->height(), ask.height);
        EXPECT_EQ(held.back()->pixelFormat(), ask.format);
        if (ask.expected) {
            EXPECT_EQ(cachedAddress(held.back()), ask.expected);
        } else {
            // A new buffer must not be one of the idle ones, and `wide`'s is the one a swapped
            // size could wrongly match.
            EXPECT_NE(cachedAddress(held.back()), wideAddress);
        }
    }
    // Each of the three idle buffers went to its matching request, and none was handed to the
    // wrong size.
    EXPECT_EQ(cache.idleCount(), 0u);

    // Two sizes taking turns both come from the cache every time.
    held.clear();
    std::set<const std::uint8_t*> seen;
    for (int i = 0; i < 6; ++i) {
        // The taken reference is a temporary released at the end of this statement, so each buffer
        // is idle again before the next take.
        seen.insert(cachedAddress(cache.take(i % 2 == 0 ? 64 : 32, i % 2 == 0 ? 48 : 16)));
    }
    EXPECT_EQ(seen, (std::set<const std::uint8_t*>{wideAddress, smallAddress}));

    EXPECT_FALSE(cache.take(-1, 16));
    EXPECT_FALSE(cache.take(100000, 100000));
}

TEST(PixelBufferCacheTest, TheCapBoundsTheIdleBuffersAndTheLongestIdleGoFirst) {
    struct Case {
        std::size_t cap;
        int returned;
        std::size_t kept;
    };
    // Each case is {cap, buffers returned, buffers kept}. With cap 3 and 5 returned, the last
    // three returned (widths 10, 11, 12) stay and widths 8 and 9 are dropped. A cap of 4 with only
    // 2 returned keeps both.
    for (const auto& c : std::vector<Case>{{0, 3, 0}, {1, 3, 1}, {3, 5, 3}, {4, 2, 2}}) {
        SCOPED_TRACE(testing::Message() << "cap " << c.cap << ", " << c.returned << " returned");
        PixelBufferCache cache(c.cap);
        EXPECT_EQ(cache.maxIdleBuffers(), c.cap);
        std::vector<PixelBufferRef> held;
        std::vector<const std::uint8_t*> addresses;
        for (int i = 0; i < c.returned; ++i) {
            // Sizes differ, so each buffer is found again only if it was kept.
            held.push_back(cache.take(8 + i, 8));
            addresses.push_back(cachedAddress(held.back()));
        }
        for (auto& buffer : held) {
            buffer.reset(); // in the order taken: the first returned is the longest idle
        }
        EXPECT_EQ(cache.idleCount(), c.kept);
        for (int i = 0; i < c.returned; ++i) {
            // A freed buffer's memory may come back from the allocator at the same address, so a kept one is
            // told by the idle count it leaves.
            const bool shouldBeKept = i >= c.returned - static_cast<int>(c.kept);
            const auto idleBefore = cache.idleCount();
            auto again = cache.take(8 + i, 8);
            // A take served from the cache lowers the idle count by one. A new buffer leaves it
            // unchanged.
            EXPECT_EQ(idleBefore - cache.idleCount(), shouldBeKept ? 1u : 0u) << "size " << 8 + i;
            if (shouldBeKept) {
                EXPECT_EQ(cachedAddress(again), addresses[static_cast<std::size_t>(i)]);
            }
            // Holding the result stops it from going back to idle and changing the counts of later
            // steps.
            held[static_cast<std::size_t>(i)] = std::move(again);
        }
    }
}

TEST(PixelBufferCacheTest, BuffersComeBackFromOtherThreadsAndOutliveTheCache) {
    auto cache = std::make_unique<PixelBufferCache>(2);
    auto buffer = cache->take(8, 8);
    const auto* address = cachedAddress(buffer);
    std::thread([held = std::move(buffer)]() mutable { held.reset(); }).join();
    // A buffer released on another thread is back in the cache.
    EXPECT_EQ(cachedAddress(cache->take(8, 8)), address);

    auto survivor = cache->take(8, 8);
    // The survivor stays valid after its cache is destroyed.
    cache.reset();
    EXPECT_EQ(survivor->width(), 8); // still usable; freed normally when released
    survivor.reset();
}

TEST(MediaErrorsTest, EveryCaseHasItsNumberedGenericTextAndDebugForm) {
    for (std::size_t i = 0; i < CameraError::allKinds.size(); ++i) {
        const auto kind = CameraError::allKinds[i];
        SCOPED_TRACE(std::string(CameraError::caseName(kind)));
        // Each kind's position in `allKinds` equals its enum value.
        EXPECT_EQ(static_cast<std::size_t>(kind), i);
    }
    // The generic user message names only the domain and the kind's number. The detail string is
    // left out.
    EXPECT_EQ(CameraError::network("HTTP status 404").userMessage(),
              "The operation couldn't be completed. (NvrNet.CameraError error 3.)");
    EXPECT_EQ(CameraError::network("HTTP status 404").debugDescription(), "network(\"HTTP status 404\")");
    // Inner quotes are escaped with backslashes in the debug form.
    EXPECT_EQ(CameraError::protocolViolation("a \"b\"").debugDescription(), "protocolViolation(\"a \\\"b\\\"\")");
    EXPECT_EQ(CameraError::unsupportedCodec().debugDescription(), "unsupportedCodec");
    EXPECT_EQ(CameraError::unsupportedCodec().userMessage(),
              "The operation couldn't be completed. (NvrNet.CameraError error 6.)");
    // Equality compares both the kind and the message.
    EXPECT_EQ(CameraError::network("x"), CameraError::network("x"));
    EXPECT_FALSE(CameraError::network("x") == CameraError::connectionFailed("x"));

    EXPECT_EQ(JPEGDecoderError::hardwareRejection(-12910).debugDescription(), "hardwareRejection(-12910)");
    EXPECT_EQ(JPEGDecoderError::sessionCreationFailed(-12903).debugDescription(), "sessionCreationFailed(-12903)");
    EXPECT_EQ(JPEGDecoderError::imageDecodeFailed().debugDescription(), "imageDecodeFailed");
    EXPECT_EQ(JPEGDecoderError::pixelBufferAllocationFailed().userMessage(),
              "The operation couldn't be completed. (NvrNet.JPEGDecoderError error 6.)");

    EXPECT_EQ(JpegTools::JPEGValidationError::dimensionsNotFound().debugDescription(), "dimensionsNotFound");

    const DomainError domain("JPEGDecoder", 1, "Failed to create CGImage from JPEG data");
    EXPECT_STREQ(domain.what(), "Failed to create CGImage from JPEG data");
    // The debug form combines domain, code and quoted message.
    EXPECT_EQ(domain.debugDescription(), "Error Domain=JPEGDecoder Code=1 \"Failed to create CGImage from JPEG data\"");
}

TEST(WithTest, ChangesACopyAndLeavesTheValue) {
    const int value = 5;
    // `with` applies the change to a copy and returns it.
    EXPECT_EQ(with(value, [](int& v) { v += 1; }), 6);
    EXPECT_EQ(value, 5);
}

} // namespace
