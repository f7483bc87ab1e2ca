/*
 * Checks three pieces of the media code: the marker summary text from
 * VideoFrameAnalyzer::describeJpegPayload, the sampled picture comparison in BasicMotionDetector,
 * and MotionDetector used through the FrameProcessor interface. Hand-built byte sequences exercise
 * each branch of the marker walk, and MediaFiles fixture pictures check real encoder output. The
 * picture and flat helpers build BGRA buffers whose unused bytes are 0xEE, so a detector that read
 * row padding would give a nonzero score. The MotionDetector fixture sends SystemLog output to a
 * mutex-guarded list, so lines written on event-loop threads can be compared once the awaited
 * calls return.
 */
#include "NvrNet/Media/BasicMotionDetector.hpp"
#include "NvrNet/Media/DecoderPool.hpp"
#include "NvrNet/Media/MotionDetector.hpp"
#include "NvrNet/Media/VideoFrameAnalyzer.hpp"

#include "MediaFixtures.hpp"
#include "support/AsyncTesting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace nvr;
using media_testing::bytes;
using media_testing::MediaFiles;
using platform::LogLevel;
using platform::SystemLog;
using testing_support::runOn;

// Table-driven test: each Case pairs an input with the full summary text, so a change in any field
// or in the field order fails it.
TEST(DescribeJpegPayloadTest, DescribesTheMarkerStructure) {
    struct Case {
        std::string name;
        ByteBuffer bytes;
        std::string text;
    };
    // The expected texts set the walk's rules. Input shorter than a full start marker counts as
    // no-SOI. A frame marker after the scan is not counted. The last frame marker seen wins. A
    // segment whose length runs past the end is still counted. A length below 2 stops the walk
    // before that marker is counted. The last case still reports eoi=true after the walk stopped
    // at its first bad byte, so the end flag is judged apart from the walk.
    const std::vector<Case> cases = {
        {"tables before the frame",
         bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xC4, 0x00, 0x04, 0x00, 0x00,
                0xFF, 0xC0, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9}),
         "jpeg len=27 eoi=true sof=baseline(SOF0) dqt=true dht=true order=dht-before-sof"},
        {"three bytes", bytes({0xFF, 0xD8, 0xFF}), "jpeg len=3 no-SOI"},
        {"empty", ByteBuffer(), "jpeg len=0 no-SOI"},
        {"no start of image", bytes({0x89, 0x50, 0x4E, 0x47, 0x0D}), "jpeg len=5 no-SOI"},
        {"no frame before the scan",
         bytes({0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xC0, 0x00, 0x02}),
         "jpeg len=14 eoi=false sof=no-SOF-found dqt=false dht=true order=n/a"},
        {"Huffman table after a progressive frame, restart markers and fill",
         bytes({0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0x01, 0xFF, 0xC2, 0x00, 0x02, 0xFF, 0xC4, 0x00, 0x02, 0xFF, 0xD9}),
         "jpeg len=16 eoi=true sof=progressive(SOF2) dqt=false dht=true order=dht-after-sof"},
        {"a later frame kind replaces the first",
         bytes({0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x02, 0xFF, 0xC3, 0x00, 0x02, 0xFF, 0xD9}),
         "jpeg len=12 eoi=true sof=lossless(SOF3) dqt=false dht=false order=n/a"},
        {"a segment running past the end", bytes({0xFF, 0xD8, 0xFF, 0xDB, 0xFF, 0xFF, 0x00, 0x00}),
         "jpeg len=8 eoi=false sof=no-SOF-found dqt=true dht=false order=n/a"},
        {"a length below 2 stops the walk", bytes({0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x01, 0xFF, 0xC4, 0x00, 0x02}),
         "jpeg len=10 eoi=false sof=no-SOF-found dqt=false dht=false order=n/a"},
        {"a byte other than FF stops the walk", bytes({0xFF, 0xD8, 0x00, 0xC0, 0x00, 0x02, 0xFF, 0xD9}),
         "jpeg len=8 eoi=true sof=no-SOF-found dqt=false dht=false order=n/a"},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VideoFrameAnalyzer::describeJpegPayload(c.bytes), c.text);
    }
}

TEST(DescribeJpegPayloadTest, DescribesRealPictures) {
    auto& files = MediaFiles::shared();
    // ffmpeg writes its Huffman tables ahead of the frame header, libjpeg (ImageMagick) after it.
    const auto baseline = files.testPattern(64, 48);
    EXPECT_EQ(VideoFrameAnalyzer::describeJpegPayload(baseline),
              "jpeg len=" + std::to_string(baseline.size()) +
                  " eoi=true sof=baseline(SOF0) dqt=true dht=true order=dht-before-sof");
    // The progressive fixture's tables follow its frame header, so this is the dht-after-sof case
    // on real data.
    const auto progressive = files.progressive(64, 48);
    EXPECT_EQ(VideoFrameAnalyzer::describeJpegPayload(progressive),
              "jpeg len=" + std::to_string(progressive.size()) +
                  " eoi=true sof=progressive(SOF2) dqt=true dht=true order=dht-after-sof");
    // Dropping the last 10 bytes removes the end marker but not the frame header near the start.
    // The check uses a substring, so the changed length and table flags need not be restated.
    const auto cut = media_testing::truncated(baseline, baseline.size() - 10);
    EXPECT_NE(VideoFrameAnalyzer::describeJpegPayload(cut).find(" eoi=false sof=baseline(SOF0)"), std::string::npos);
}

// A BGRA picture with every pixel's colour bytes set by `colour(x, y)`, rows `bytesPerRow` apart.
PixelBufferRef picture(std::int64_t w, std::int64_t h,
                       const std::function<std::uint8_t(std::int64_t, std::int64_t)>& colour,
                       std::size_t bytesPerRow = 0, std::uint32_t format = PixelBuffer::formatBGRA) {
    // The stride actually used is read back from the buffer below, so a requested bytesPerRow
    // larger than 4 * w leaves padding after each row.
    auto buffer = PixelBuffer::create(w, h, format, bytesPerRow);
    PixelBuffer::WriteLock lock(*buffer);
    // If the buffer has no base address, it is returned unfilled.
    if (auto* base = lock.baseAddress()) {
        // Fills the whole buffer, padding included, before the pixels are written over it.
        std::fill(base, base + buffer->dataSize(), 0xEE); // padding that must never be read as pixels
        for (std::int64_t y = 0; y < h; ++y) {
            for (std::int64_t x = 0; x < w; ++x) {
                auto* p = base + y * buffer->bytesPerRow() + 4 * x;
                // Blue, green and red get the same value, so each pixel is one grey level. Alpha
                // is opaque.
                p[0] = p[1] = p[2] = colour(x, y);
                p[3] = 255;
            }
        }
    }
    return buffer;
}

// A uniform grey picture. Any nonzero score between two of these comes from the value difference
// alone.
PixelBufferRef flat(std::int64_t w, std::int64_t h, std::uint8_t value, std::size_t bytesPerRow = 0) {
    return picture(
        w, h, [value](auto, auto) { return value; }, bytesPerRow);
}

// The cases show the clamping. Threshold is held to [0.1, 255], and zero, negative and NaN all
// become 0.1. Target size is raised to at least 8, and 64 and 100 are kept.
TEST(BasicMotionDetectorTest, SettingsAreClamped) {
    struct Case {
        float threshold;
        std::ptrdiff_t targetSize;
        float keptThreshold;
        std::ptrdiff_t keptTargetSize;
    };
    for (const auto& c : std::vector<Case>{{500.0f, 2, 255.0f, 8},
                                           {0.0f, 64, 0.1f, 64},
                                           {-3.0f, -1, 0.1f, 8},
                                           {std::numeric_limits<float>::quiet_NaN(), 8, 0.1f, 8},
                                           {15.0f, 100, 15.0f, 100}}) {
        const BasicMotionDetector detector(c.threshold, c.targetSize);
        EXPECT_EQ(detector.threshold(), c.keptThreshold);
        EXPECT_EQ(detector.targetSize(), c.keptTargetSize);
    }
}

// The score is the mean absolute channel difference, and motion needs it to be strictly above the
// threshold: a difference of exactly 15 against threshold 15 is not motion.
TEST(BasicMotionDetectorTest, ReportsMotionWhenTheMeanChannelDifferenceExceedsTheThreshold) {
    struct Case {
        std::string name;
        int difference;
        bool motion;
    };
    for (const auto& c : std::vector<Case>{{"identical", 0, false},
                                           {"exactly the threshold", 15, false},
                                           {"above the threshold", 20, true},
                                           {"darker by 20", -20, true}}) {
        SCOPED_TRACE(c.name);
        // A new detector per case, so each case starts without a reference picture.
        BasicMotionDetector detector(15.0f, 64);
        // The first picture has nothing to compare with, so it reports no motion and becomes the
        // reference.
        EXPECT_FALSE(detector.detectMotion(flat(1920, 1080, 100)));
        const auto next = flat(1920, 1080, static_cast<std::uint8_t>(100 + c.difference));
        // score compares two given buffers without touching the stored reference. For the -20
        // case, every sampled channel differs by 20, so the mean is 20.
        EXPECT_EQ(*detector.score(*flat(1920, 1080, 100), *next), static_cast<float>(std::abs(c.difference)));
        EXPECT_EQ(detector.detectMotion(next), c.motion);
    }
}

TEST(BasicMotionDetectorTest, SamplesACoarseGridAndAddressesEachPictureWithItsOwnRows) {
    // Differences only off the grid are not seen: with target size 64 a 1920 x 1080 picture is sampled
    // at x = 15, 45, ... and y = 8, 24, ...
    BasicMotionDetector detector(15.0f, 64);
    const auto base = flat(1920, 1080, 100);
    // Grid points are set to 100, the same as base, and every other pixel to 250. A zero score
    // proves only grid points are read.
    const auto offGrid = picture(1920, 1080, [](std::int64_t x, std::int64_t y) -> std::uint8_t {
        return (x % 30 == 15 && y % 16 == 8) ? 100 : 250;
    });
    EXPECT_EQ(*detector.score(*base, *offGrid), 0.0f);

    // A 4 x 4 picture is sampled at every pixel from (0, 0): one changed pixel of 16 is seen.
    const auto small = flat(4, 4, 10);
    // With 16 pixels of 3 channels each, 48 values are averaged, and only pixel (0, 0) differs, by
    // 160 in each channel.
    const auto onePixel =
        picture(4, 4, [](std::int64_t x, std::int64_t y) -> std::uint8_t { return x == 0 && y == 0 ? 10 + 160 : 10; });
    EXPECT_EQ(*detector.score(*small, *onePixel), 10.0f); // 160 * 3 / 48

    // Equal pictures with different row padding compare as equal.
    EXPECT_EQ(*detector.score(*flat(33, 17, 70, 33 * 4), *flat(33, 17, 70, 33 * 4 + 100)), 0.0f);
    // score must release every lock it takes on the buffers it reads.
    EXPECT_EQ(small->lockCount(), 0);
    EXPECT_EQ(onePixel->lockCount(), 0);
}

// A picture that does not match the reference in size or format gives no motion but still replaces
// the reference, so the next matching picture is compared with it.
TEST(BasicMotionDetectorTest, PicturesThatCannotBeComparedReportNoMotionAndBecomeTheReference) {
    BasicMotionDetector detector(15.0f, 64);
    EXPECT_FALSE(detector.detectMotion(flat(64, 48, 0)));
    // Differs from the 64 x 48 reference in size: no score, and this white picture becomes the
    // reference.
    EXPECT_FALSE(detector.detectMotion(flat(32, 24, 255))); // another size
    // Black against the white 32 x 24 reference: every channel differs by 255, which is above 15.
    EXPECT_TRUE(detector.detectMotion(flat(32, 24, 0)));    // compared with the 32 x 24 one

    // Same size as the reference but with a format code other than formatBGRA.
    const auto otherFormat = picture(
        32, 24, [](auto, auto) { return std::uint8_t{255}; }, 0, 0x34323076);
    EXPECT_FALSE(detector.detectMotion(otherFormat));
    // Cannot be compared with the other-format reference, so it is false even though it is white
    // against white. It becomes the new reference.
    EXPECT_FALSE(detector.detectMotion(flat(32, 24, 255)));
    EXPECT_TRUE(detector.detectMotion(flat(32, 24, 0)));

    // With zero rows nothing can be sampled, and score returns an empty optional.
    const auto noRows = PixelBuffer::create(32, 0);
    EXPECT_FALSE(detector.score(*noRows, *PixelBuffer::create(32, 0)));
}

class MotionDetectorTest : public ::testing::Test {
protected:
    // Saves the old level so TearDown can restore it. Sets debug so the detector's debug lines
    // reach the output.
    void SetUp() override {
        previousLevel_ = SystemLog::minimumLevel();
        SystemLog::setMinimumLevel(LogLevel::debug);
        SystemLog::setOutput(
            [this](LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
                // The output may be called from event-loop threads while the test thread reads
                // lines().
                std::lock_guard lock(mutex_);
                lines_.push_back(std::string(platform::logLevelName(level)) + " " + std::string(subsystem) + ":" +
                                 std::string(category) + " " + std::string(message));
            });
    }
    void TearDown() override {
        // The output lambda captures this, so it is removed before the fixture is destroyed.
        SystemLog::setOutput({});
        SystemLog::setMinimumLevel(previousLevel_);
    }
    // Returns a copy taken under the lock, so callers compare a stable snapshot.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    LogLevel previousLevel_{};
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

TEST_F(MotionDetectorTest, ComparesDecodedFramesInTurnAndLogsThroughTheSystemLog) {
    auto& files = MediaFiles::shared();
    // Two loop threads and two decoders, so decode and process run off the test thread and are
    // awaited through runOn.
    platform::EventLoopGroup loop(2);
    DecoderPool pool(2);
    MotionDetector motionDetector(loop.executor());
    FrameProcessor& detector = motionDetector; // used as any frame processor is

    auto decoded = [&](std::uint64_t sequence, const std::string& colour) {
        return runOn(loop, pool.decode(Frame(sequence, files.solidColour(colour, 64, 48))));
    };
    // Frame 1 is passed undecoded, so it cannot be compared. It logs the "no decoded image" line
    // and reports no motion.
    EXPECT_FALSE(runOn(loop, detector.process(Frame(1, files.solidColour("0x3060C0", 64, 48)))));
    // The first decoded frame becomes the reference.
    EXPECT_FALSE(runOn(loop, detector.process(decoded(2, "0x3060C0"))));
    EXPECT_FALSE(runOn(loop, detector.process(decoded(3, "0x3060C0"))));
    // The colour change against frame 3 is reported and logged as motion for frame 4.
    EXPECT_TRUE(runOn(loop, detector.process(decoded(4, "0xF0F0F0"))));
    // False because frame 5 is compared with frame 4, not frame 2: the reference moves to each
    // compared frame.
    EXPECT_FALSE(runOn(loop, detector.process(decoded(5, "0xF0F0F0"))));

    // Exactly these two lines are expected, so any other debug line from this path fails the test.
    EXPECT_EQ(lines(), (std::vector<std::string>{"debug Pellucam:MotionFrameProcessor Frame 1 has no decoded image",
                                                 "debug Pellucam:MotionFrameProcessor Motion detected for frame 4"}));
}

} // namespace
