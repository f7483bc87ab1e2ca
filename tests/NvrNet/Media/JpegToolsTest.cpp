/*
 * Checks JpegTools::validateAndGetJPEGDimensions, which walks the segment markers of a JPEG and
 * either returns the width and height of the first frame header or throws a JPEGValidationError of
 * some kind. Hand-built cases made with sof and join each expect a size or an error kind. They are
 * read through a slice that sits between other bytes. Real fixture pictures are checked at every
 * cut up to 1024 bytes and at several sizes, and a PNG must be rejected as not JPEG.
 */
#include "NvrNet/Media/JpegTools.hpp"

#include "MediaFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace nvr;
using JpegTools::JPEGValidationError;
using Kind = JPEGValidationError::Kind;

// A case expects its size when one is set, and otherwise the error kind.
struct WalkCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::optional<Dimensions> size; // or the error below
    Kind error = Kind::notJPEG;
};

// A whole start-of-frame segment (three components) with the given marker and size.
std::vector<std::uint8_t> sof(std::uint8_t marker, std::uint16_t height, std::uint16_t width) {
    // The length 0x0011 = 17 covers its own 2 bytes, the precision, the 4 bytes of height and
    // width, the component count and three 3-byte component entries; height and width are written
    // big-endian.
    return {0xFF,
            marker,
            0x00,
            0x11,
            0x08,
            static_cast<std::uint8_t>(height >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(width),
            0x03,
            0x01,
            0x22,
            0x00,
            0x02,
            0x11,
            0x01,
            0x03,
            0x11,
            0x01};
}
// 0xC0 is the baseline frame header marker.
const std::vector<std::uint8_t> sof640x480 = sof(0xC0, 480, 640);

std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(JpegToolsTest, MarkerWalkFindsTheFirstFrameHeaderOrSaysWhyNot) {
    const std::vector<std::uint8_t> soi{0xFF, 0xD8};
    // A length counts its own two bytes. The cases require the walk to accept a length of 2 and a
    // frame header length of 8, to reject lengths 1 and 7 and any length that runs past the end,
    // and to step over markers that have no length. DHT (C4) and DAC (CC) are skipped even though
    // they sit among the frame markers.
    const std::vector<WalkCase> cases = {
        {"baseline frame header", join({soi, sof640x480}), Dimensions{640, 480}},
        {"three bytes", {0xFF, 0xD8, 0xFF}, std::nullopt, Kind::invalidFormat},
        {"no start of image", {0x00, 0x00, 0x00, 0x00}, std::nullopt, Kind::notJPEG},
        {"APP0 ends exactly at the end", join({soi, {0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46}}), std::nullopt,
         Kind::dimensionsNotFound},
        {"APP0 runs past the end", join({soi, {0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46}}), std::nullopt,
         Kind::invalidFormat},
        {"segment length 1", join({soi, {0xFF, 0xE0, 0x00, 0x01, 0x00, 0x00}}), std::nullopt, Kind::invalidFormat},
        {"height 0", join({soi, sof(0xC0, 0, 640)}), std::nullopt, Kind::invalidFormat},
        {"width 0", join({soi, sof(0xC2, 480, 0)}), std::nullopt, Kind::invalidFormat},
        {"frame header without its components", join({soi, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80}}),
         std::nullopt, Kind::invalidFormat},
        {"DHT and DAC skipped by their lengths",
         join({soi, {0xFF, 0xC4, 0x00, 0x04, 0xC0, 0x00}, {0xFF, 0xCC, 0x00, 0x03, 0xC0}, sof640x480}),
         Dimensions{640, 480}},
        {"reserved C8 skipped", join({soi, {0xFF, 0xC8, 0x00, 0x02}, sof640x480}), Dimensions{640, 480}},
        {"restart markers and EOI stepped over",
         join({soi, {0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0xD9, 0xFF, 0xD8}, sof640x480}), Dimensions{640, 480}},
        {"progressive frame header", join({soi, sof(0xC2, 16, 32)}), Dimensions{32, 16}},
        {"lossless frame header", join({soi, sof(0xC3, 65535, 65535)}), Dimensions{65535, 65535}},
        {"arithmetic frame header", join({soi, sof(0xCF, 1, 2)}), Dimensions{2, 1}},
        {"a frame header with the shortest length still read",
         join({soi, {0xFF, 0xC0, 0x00, 0x08, 0x08, 0x00, 0x02, 0x00, 0x03, 0x01}}), Dimensions{3, 2}},
        {"frame header ending at its width", join({soi, {0xFF, 0xC0, 0x00, 0x07, 0x08, 0x01, 0xE0, 0x02, 0x80}}),
         std::nullopt, Kind::invalidFormat},
        {"non-FF bytes taken as a segment header", join({soi, {0x12, 0x34, 0x00, 0x02}, sof640x480}),
         Dimensions{640, 480}},
        {"the largest length from the last header", join({soi, {0xFF, 0xE1, 0xFF, 0xFF, 0x00, 0x00}}), std::nullopt,
         Kind::invalidFormat},
        {"a frame header with a length past the end",
         join({soi, {0xFF, 0xC0, 0xFF, 0xF0, 0x08, 0x01, 0xE0, 0x02, 0x80, 0x03}}), std::nullopt, Kind::invalidFormat},
        {"only markers without length", {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xD9}, std::nullopt, Kind::dimensionsNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Behind a reader offset too: positions count from the first readable byte.
        const ByteBuffer whole(join({{0xAA, 0xBB, 0xCC}, c.bytes, {0xEE}}));
        const auto view = whole.slice(3, c.bytes.size());
        try {
            const auto size = JpegTools::validateAndGetJPEGDimensions(view);
            ASSERT_TRUE(c.size) << "unexpected size " << size.description();
            EXPECT_EQ(size, *c.size);
        } catch (const JPEGValidationError& error) {
            // A case with a size must not throw; the kind is compared only when an error was
            // expected.
            EXPECT_FALSE(c.size) << "unexpected " << error.debugDescription();
            if (!c.size) {
                EXPECT_EQ(error.kind(), c.error) << error.debugDescription();
            }
        }
    }
}

TEST(JpegToolsTest, EveryCutOfARealPictureFailsCleanlyUntilTheFrameHeaderIsWhole) {
    const auto jpeg = media_testing::MediaFiles::shared().testPattern(320, 240);
    EXPECT_EQ(JpegTools::validateAndGetJPEGDimensions(jpeg), (Dimensions{320, 240}));
    bool sizeSeen = false;
    // Cuts from 0 bytes up to 1024 bytes or the whole picture, whichever is shorter.
    for (std::size_t keep = 0; keep <= 1024 && keep <= jpeg.size(); ++keep) {
        const auto cut = jpeg.slice(0, keep);
        try {
            // Once a cut reads the size, every longer cut must too; some cut within 1024 bytes
            // must hold the whole frame header.
            EXPECT_EQ(JpegTools::validateAndGetJPEGDimensions(cut), (Dimensions{320, 240}));
            sizeSeen = true;
        } catch (const JPEGValidationError&) {
            EXPECT_FALSE(sizeSeen) << "a longer cut lost the size at " << keep;
        }
    }
    EXPECT_TRUE(sizeSeen);
}

TEST(JpegToolsTest, ReadsTheSizeOfRealPicturesOfManySizes) {
    auto& files = media_testing::MediaFiles::shared();
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{16, 16}, {640, 480}, {1280, 720}, {33, 17}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        EXPECT_EQ(JpegTools::validateAndGetJPEGDimensions(files.testPattern(w, h)), (Dimensions{w, h}));
    }
    // Progressive pictures are read as well.
    EXPECT_EQ(JpegTools::validateAndGetJPEGDimensions(files.progressive(64, 48)), (Dimensions{64, 48}));
    try {
        // PNG bytes do not start with the start-of-image marker, so the kind is notJPEG.
        JpegTools::validateAndGetJPEGDimensions(files.png(16, 16));
        ADD_FAILURE() << "a PNG gave a size";
    } catch (const JPEGValidationError& error) {
        EXPECT_EQ(error.kind(), Kind::notJPEG);
    }
}

} // namespace
