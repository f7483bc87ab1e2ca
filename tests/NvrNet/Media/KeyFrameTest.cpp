/*
 * Checks key frame detection on payloads of 4-byte big-endian length-prefixed NAL units, for
 * H.264, H.265 and JPEG. It also checks the stricter H.265 IDR test and the big-endian reader,
 * using hand-made byte cases and streams encoded at test time. It then checks that IDRGate holds
 * frames back until the first key frame, and that raw NAL type values map to NalType only where a
 * named type exists.
 */
#include "NvrNet/Media/IDRGate.hpp"
#include "NvrNet/Media/NalScan.hpp"
#include "NvrNet/Media/NalType.hpp"
#include "NvrNet/Media/VideoFrameAnalyzer.hpp"

#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

namespace {

using namespace nvr;
using media_testing::bytes;

// One hand-made payload and the answer expected from each detector; h265IDR is the expected result
// of NalScan::isH265IDR_HVCC.
struct PayloadCase {
    std::string name;
    ByteBuffer payload;
    bool h264Key;
    bool h265Key;
    bool h265IDR;
};

// Types come from the byte after each length: H.264 uses byte & 0x1F, so 0x65 is 5 (IDR) and 0x41
// is 1. H.265 uses (byte >> 1) & 0x3F, so 0x40 is 32 (VPS), 0x2A is 21 (clean random access), 0x26
// is 19 and 0x28 is 20 (both IDR), and 0x02 is 1.
TEST(KeyFrameTest, LengthPrefixedPayloadsByCodec) {
    const std::vector<PayloadCase> cases = {
        {"SPS, PPS, IDR slice", bytes({0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 2, 0x68, 0xCE, 0, 0, 0, 3, 0x65, 0x88, 0x84}),
         true, false, false},
        {"SPS, PPS, non-IDR slice",
         bytes({0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 2, 0x68, 0xCE, 0, 0, 0, 3, 0x41, 0x88, 0x84}), false, false, false},
        {"VPS, clean random access", bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 2, 0x2A, 0x01}), false, true, false},
        {"VPS, IDR", bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 2, 0x26, 0x01}), false, true, true},
        {"VPS, IDR without leading pictures", bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 2, 0x28, 0x01}), false, true,
         true},
        {"VPS, trailing picture", bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 2, 0x02, 0x01}), false, false, false},
        {"length past the end", bytes({0, 0, 0, 9, 0x65, 0x88, 0x84}), false, false, false},
        {"length of 4 GiB - 1", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x65, 0x26, 0x01}), false, false, false},
        {"length 0", bytes({0, 0, 0, 0, 0, 0, 0, 2, 0x65, 0x26}), false, false, false},
        {"length 1 then a key unit", bytes({0, 0, 0, 1, 0x65, 0, 0, 0, 2, 0x26, 0x01}), true, true, false},
        {"five bytes", bytes({0, 0, 0, 1, 0x26}), false, true, false},
        {"empty", ByteBuffer(), false, false, false},
        {"length cut short", bytes({0, 0, 0}), false, false, false},
        {"unit followed by a stray tail", bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 2, 0x02}), false, false, false},
    };
    // In the "length 0" case a key H.264 unit follows the zero length, yet every answer is false,
    // so a zero length must end the scan rather than be stepped over. Likewise, 0xFFFFFFFF must
    // not wrap the position back into the buffer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // JPEG pictures are always key frames, so every payload, including the empty one, must
        // pass for that codec.
        EXPECT_TRUE(VideoFrameAnalyzer::isKeyframe(c.payload, CodecType::jpeg));
        EXPECT_EQ(VideoFrameAnalyzer::isKeyframe(c.payload, CodecType::h264), c.h264Key);
        EXPECT_EQ(VideoFrameAnalyzer::isKeyframe(c.payload, CodecType::h265), c.h265Key);
        // In "length 1 then a key unit" and "five bytes", isKeyframe takes the H.265 IDR type but
        // isH265IDR_HVCC does not, so the two checks must stay separate.
        EXPECT_EQ(NalScan::isH265IDR_HVCC(c.payload), c.h265IDR);
        // Behind a reader offset the answers stay the same.
        std::vector<std::uint8_t> padded{0xAB, 0xCD};
        // The payload is copied two bytes into a larger buffer so the slice below starts at a
        // nonzero offset. A scan that read from the backing storage instead of the view would see
        // 0xAB 0xCD as a length.
        padded.insert(padded.end(), c.payload.bytes().begin(), c.payload.bytes().end());
        const auto view = ByteBuffer(padded).slice(2, c.payload.size());
        EXPECT_EQ(VideoFrameAnalyzer::isKeyframe(view, CodecType::h265), c.h265Key);
        EXPECT_EQ(NalScan::isH265IDR_HVCC(view), c.h265IDR);
    }
}

TEST(KeyFrameTest, ReadU32BEIsBigEndianAndUnsigned) {
    const std::uint8_t four[] = {0xFF, 0x00, 0x01, 0x02};
    // The first byte is the most significant. With 0xFF on top the result must stay 4278190338 and
    // not be sign-extended.
    EXPECT_EQ(NalScan::readU32BE(four), 0xFF000102);
}

TEST(KeyFrameTest, OnlyTheFirstAccessUnitOfARealH264StreamIsKey) {
    // A key interval of 50 with only 6 frames means the encoder emits a single IDR, at access unit
    // 0.
    const auto units = media_testing::MediaFiles::shared().h264AccessUnits(6, 50);
    ASSERT_EQ(units.size(), 6u);
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(VideoFrameAnalyzer::isKeyframe(units[i], CodecType::h264), i == 0);
    }
}

TEST(KeyFrameTest, RealH265StreamsMarkTheirRandomAccessPictures) {
    // A key interval of 3 puts random access pictures at units 0 and 3.
    const auto units = media_testing::MediaFiles::shared().h265AccessUnits(6, 3);
    ASSERT_EQ(units.size(), 6u);
    for (std::size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        const bool randomAccess = i % 3 == 0;
        EXPECT_EQ(VideoFrameAnalyzer::isKeyframe(units[i], CodecType::h265), randomAccess);
        // The stream opens with an IDR picture; later key pictures may be clean random access, which only
        // isKeyframe takes.
        if (i == 0) {
            EXPECT_TRUE(NalScan::isH265IDR_HVCC(units[i]));
        }
        if (!randomAccess) {
            EXPECT_FALSE(NalScan::isH265IDR_HVCC(units[i]));
        }
    }
}

// allow() returns false until it sees a key frame, then true for every frame, key or not. reset()
// closes the gate again, so the next non-key frame is dropped.
TEST(IDRGateTest, StaysShutUntilTheFirstKeyFrameThenPassesEverythingUntilReset) {
    IDRGate gate;
    EXPECT_FALSE(gate.isOpen);
    std::vector<bool> seen;
    for (bool key : {false, false, true, false}) {
        seen.push_back(gate.allow(key));
    }
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, true}));
    gate.reset();
    EXPECT_FALSE(gate.allow(false));
    EXPECT_TRUE(gate.allow(true));
}

// nalTypeFromRaw returns an empty optional for unnamed values. For 0 to 15 the enum value equals
// the raw number, and 19 and 20 are the only named values above that.
TEST(NalTypeTest, RawValuesMapToTheNamedTypesOnly) {
    EXPECT_EQ(nalTypeFromRaw(5), NalType::IDR);
    EXPECT_EQ(nalTypeFromRaw(19), NalType::AuxPicture);
    EXPECT_EQ(nalTypeFromRaw(20), NalType::SliceExt);
    EXPECT_EQ(nalTypeFromRaw(0), NalType::Unspecified);
    for (int raw : {16, 17, 18, 21, 31, 255}) {
        EXPECT_FALSE(nalTypeFromRaw(static_cast<std::uint8_t>(raw))) << raw;
    }
    for (int raw = 0; raw <= 15; ++raw) {
        EXPECT_EQ(static_cast<int>(*nalTypeFromRaw(static_cast<std::uint8_t>(raw))), raw);
    }
}

} // namespace
