/*
 * Checks JPEGStreamParser, which takes a byte stream piece by piece and returns each picture found
 * between start and end markers. feedPieces splits a stream at ascending cut positions and
 * collects every picture returned, so one stream can be fed whole or in many pieces. The tests
 * show that a marker split across two pieces is not seen and that a start marker inside a picture
 * does not restart it. They also show that pictures over the size cap are dropped. A random test
 * compares the parser with JpegByteRule piece by piece.
 */
#include "NvrNet/Media/JPEGStreamParser.hpp"
#include "support/JpegByteRule.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nvr {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fromText(const std::string& text) {
    return {text.begin(), text.end()};
}
Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}
// Holds a second start marker and an FF 00 inside, neither of which ends or restarts the picture.
const Bytes pictureA{0xFF, 0xD8, 0x01, 0xFF, 0x00, 0xFF, 0xD8, 0x02, 0xFF, 0xD9};
// FF FF inside: an FF followed by another FF is not an end marker.
const Bytes pictureB{0xFF, 0xD8, 0xFF, 0xFF, 0x07, 0xFF, 0xD9};

// Cuts must be ascending; the last piece runs from the last cut to the end of the stream.
std::vector<Bytes> feedPieces(JPEGStreamParser& parser, const Bytes& stream, const std::vector<std::size_t>& cuts) {
    std::vector<Bytes> out;
    std::size_t from = 0;
    auto take = [&](std::size_t to) {
        for (auto& picture : parser.feed(std::span(stream).subspan(from, to - from))) {
            out.push_back(picture.toVector());
        }
        from = to;
    };
    for (std::size_t cut : cuts) {
        take(cut);
    }
    take(stream.size());
    return out;
}

// Both parts say Content-Length 10 although pictureB is 7 bytes; pictureB still comes out whole,
// so the parser cuts by markers and not by this header.
const std::string multipartHead = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 10\r\n\r\n";

TEST(JPEGStreamParser, CutsPicturesOutOfAMultipartBodyAcrossPieceBoundaries) {
    const Bytes stream =
        concat({fromText(multipartHead), pictureA, fromText("\r\n" + multipartHead), pictureB, fromText("\r\n--fr")});
    const std::size_t aStart = multipartHead.size();
    const std::size_t aEnd = aStart + pictureA.size();
    const std::size_t bStart = aEnd + 2 + multipartHead.size();
    const std::size_t bEnd = bStart + pictureB.size();
    struct Case {
        std::string name;
        std::vector<std::size_t> cuts;
        std::vector<Bytes> expected;
    };
    // Equals pictureA, then the CRLF and part header, then pictureB: one picture running through
    // both.
    const Bytes aThroughB = concat(
        {Bytes(pictureA.begin(), pictureA.end() - 2), Bytes{0xFF, 0xD9}, fromText("\r\n" + multipartHead), pictureB});
    const std::vector<Case> cases = {
        {"one piece", {}, {pictureA, pictureB}},
        {"every byte its own piece", {}, {}},
        {"picture split in many pieces",
         {aStart + 2, aStart + 3, aStart + 4, aStart + 6, aEnd - 3},
         {pictureA, pictureB}},
        // FF | D8 outside a picture: the first picture is missed up to the start marker inside it.
        {"start marker split", {aStart + 1}, {Bytes{0xFF, 0xD8, 0x02, 0xFF, 0xD9}, pictureB}},
        // FF | D9 inside: the first picture runs on through the second's end.
        {"end marker split", {aEnd - 1}, {aThroughB}},
        {"cut right after each end", {aEnd, bEnd}, {pictureA, pictureB}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JPEGStreamParser parser;
        std::vector<std::size_t> cuts = c.cuts;
        // Cuts after every byte, so no piece holds a whole marker and no picture is found.
        if (c.name == "every byte its own piece") {
            for (std::size_t i = 1; i < stream.size(); ++i) {
                cuts.push_back(i);
            }
        }
        EXPECT_EQ(feedPieces(parser, stream, cuts), c.expected);
    }
}

TEST(JPEGStreamParser, OneBytePiecesAreKeptOnlyInsideAPictureAndEmptyPiecesChangeNothing) {
    JPEGStreamParser parser;
    // Outside a picture a one-byte piece is dropped.
    EXPECT_TRUE(parser.feed(Bytes{0xAA}).empty());
    EXPECT_TRUE(parser.feed(Bytes{}).empty());
    EXPECT_TRUE(parser.feed(Bytes{0xFF, 0xD8}).empty());
    EXPECT_TRUE(parser.inJPEG());
    // Inside a picture single bytes and empty pieces are kept, so the result is FF D8 42 FF D9.
    EXPECT_TRUE(parser.feed(Bytes{0x42}).empty());
    EXPECT_TRUE(parser.feed(Bytes{}).empty());
    auto pictures = parser.feed(Bytes{0xFF, 0xD9});
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].toVector(), (Bytes{0xFF, 0xD8, 0x42, 0xFF, 0xD9}));
    EXPECT_FALSE(parser.inJPEG());
}

TEST(JPEGStreamParser, MatchesTheByteRuleOnRandomStreamsAndCuts) {
    // A fixed seed, so a failing round repeats the same way.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        // Streams of 0 to 400 bytes.
        Bytes stream(std::uniform_int_distribution<std::size_t>(0, 400)(random));
        for (auto& byte : stream) {
            // Mostly marker bytes, so that markers and near-markers are common.
            static const std::uint8_t alphabet[] = {0xFF, 0xD8, 0xD9, 0x00, 0x41};
            byte = alphabet[std::uniform_int_distribution<int>(0, 4)(random)];
        }
        JPEGStreamParser parser;
        testing_support::JpegByteRule reference;
        std::size_t from = 0;
        while (from < stream.size()) {
            std::size_t length =
                std::min<std::size_t>(stream.size() - from, std::uniform_int_distribution<std::size_t>(0, 40)(random));
            std::vector<Bytes> got;
            for (auto& picture : parser.feed(std::span(stream).subspan(from, length))) {
                got.push_back(picture.toVector());
            }
            // Each piece must yield the same pictures as the reference rule and leave the same
            // in-picture state.
            ASSERT_EQ(got, reference.feed(stream.data() + from, length)) << "round " << round;
            ASSERT_EQ(parser.inJPEG(), reference.inJPEG);
            from += length;
        }
    }
}

TEST(JPEGStreamParser, DropsAPictureThatGrowsPastTheCapAndFindsTheNextStart) {
    // A cap of 16 bytes per picture.
    JPEGStreamParser parser(16);
    Bytes exact = {0xFF, 0xD8};
    // 2 start bytes padded to 14 bytes, then the end marker: exactly 16.
    exact.resize(14, 0x11);
    exact.insert(exact.end(), {0xFF, 0xD9});
    ASSERT_EQ(exact.size(), 16u);
    Bytes tooLong = {0xFF, 0xD8};
    // 40 bytes plus the end marker: 42, past the cap.
    tooLong.resize(40, 0x22);
    tooLong.insert(tooLong.end(), {0xFF, 0xD9});

    // A picture of exactly the cap passes; one beyond it is dropped whole, in one piece or in many.
    EXPECT_EQ(feedPieces(parser, concat({exact, tooLong, exact}), {}), (std::vector<Bytes>{exact, exact}));
    EXPECT_EQ(parser.droppedPictureCount(), 1u);
    JPEGStreamParser pieces(16);
    // All cuts fall inside the 42-byte picture, so it is dropped across pieces and the parser ends
    // outside a picture.
    EXPECT_EQ(feedPieces(pieces, concat({tooLong, exact}), {5, 10, 15, 20, 25}), (std::vector<Bytes>{exact}));
    EXPECT_EQ(pieces.droppedPictureCount(), 1u);
    EXPECT_FALSE(pieces.inJPEG());
}

} // namespace
} // namespace nvr
