/*
 * Exercises the live video receive path without a camera. NVRBinaryProtocolDecoder cuts bytes into
 * DecodedVideoFrame values, and HardwareDispatchHandler turns each one into a
 * LiveVideoStreamReceiver call. The recording receiver writes each call as one text line, so a
 * case compares the whole conversation. Session joins a decoder to a handler on its own io_context
 * and hands decoder exceptions to errorCaught. Further cases cover split-independence, payload
 * placement in receive blocks, the length cap, the writable/commit/next socket loop, format record
 * parsing, and ending a session by time-out, error or close.
 */
#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Video/HardwareDispatchHandler.hpp"
#include "NvrNet/Video/LiveVideoFormatCoding.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"
#include "support/LogLinesSince.hpp"
#include "support/VideoWireBytes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace nvr {
namespace {

using testing_support::Bytes;
using testing_support::concat;
using testing_support::formatRecord;
using testing_support::wireFrame;
using testing_support::WireFrame;
using namespace std::chrono_literals;

// Two lowercase digits per byte, high nibble first, so {0xA1, 0x05} gives "a105". An empty span
// gives an empty string, which is why an empty media frame logs as "media  t=0 s=0" with two
// spaces.
std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Writes every receiver call as one line, so a case states the whole conversation.
class RecordingReceiver : public LiveVideoStreamReceiver {
public:
    std::vector<std::string> events;

    void onFormatChanged(const LiveVideoFormat& format) override {
        // Codec name and dimensions come first, then each parameter set in hex. " nil" marks a
        // format with no parameter-set list at all; a list that is present but empty adds nothing
        // to the line.
        std::string line = "format " + std::string(description(format.codec)) + " " + format.dimensions.description();
        if (!format.parameterSets) {
            line += " nil";
        } else {
            for (const auto& set : *format.parameterSets)
                line += " " + hex(set);
        }
        events.push_back(line);
    }
    void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp,
                           std::optional<std::uint64_t> sender, bool isKeyframe) override {
        // The line holds the payload as hex, the timestamp, the sender value or "-" when the frame
        // carried none, and " key" only for keyframes.
        events.push_back("media " + hex({pointer, length}) + " t=" + std::to_string(timestamp) +
                         " s=" + (sender ? std::to_string(*sender) : "-") + (isKeyframe ? " key" : ""));
    }
    void onSessionEnded(const std::optional<NVRError>& error) override {
        // An error prints its text, or its debug description when it has no text; an end without
        // an error prints "-".
        events.push_back("ended " + (error ? error->text().value_or(error->debugDescription()) : "-"));
    }
    void onCameraOffline(LiveVideoOfflineReason reason) override {
        // The reason is logged by its raw number, so cases can show which wire values give which
        // reason.
        events.push_back("offline " + std::to_string(rawValue(reason)));
    }
    void onPingReceived() override { events.push_back("ping"); }
};

// A decoder feeding a dispatch handler on a private loop, as one session would.
struct Session {
    // Members are built in declaration order, so loop and receiver exist before handler takes the
    // loop's executor and the receiver. The close callback only counts how often the handler asks
    // to close the channel.
    explicit Session(int version = 3, std::size_t blockSize = NVRBinaryProtocolDecoder::defaultBlockSize,
                     std::chrono::steady_clock::duration timeout = 10s)
        : decoder(version, blockSize), handler(HardwareDispatchHandler::make(
                                           loop.get_executor(), receiver, [this] { ++closes; }, timeout)) {}

    // The decoder calls back once per complete frame as it goes. So frames before a bad header
    // have already reached the handler when the NVRError thrown for that header is passed to
    // errorCaught, and nothing after it is reported.
    void feed(const Bytes& bytes) {
        try {
            decoder.feed(bytes, [&](DecodedVideoFrame frame) { handler->channelRead(frame); });
        } catch (const NVRError& error) {
            handler->errorCaught(error);
        }
    }

    boost::asio::io_context loop;
    std::shared_ptr<RecordingReceiver> receiver = std::make_shared<RecordingReceiver>();
    NVRBinaryProtocolDecoder decoder;
    // Incremented by the handler's close callback: once for a time-out or a caught error, and not
    // at all when the channel just goes inactive.
    int closes = 0;
    std::shared_ptr<HardwareDispatchHandler> handler;
};

struct StreamCase {
    const char* name;
    int version;
    Bytes stream;
    std::vector<std::string> events;
    // Expected value of HardwareDispatchHandler::frameCount(), which counts only media frames;
    // pings, formats and offline reports leave it at zero.
    std::uint64_t mediaFrames;
};

class StreamCases : public testing::TestWithParam<StreamCase> {};

// The whole stream goes in one feed, and no case may make the handler close the channel.
TEST_P(StreamCases, DispatchesEachFrameInOrder) {
    const auto& c = GetParam();
    Session session(c.version);
    session.feed(c.stream);
    EXPECT_EQ(session.receiver->events, c.events);
    EXPECT_EQ(session.handler->frameCount(), c.mediaFrames);
    EXPECT_EQ(session.closes, 0);
}

// A version 3 frame with a 9-byte payload, read as version 2 below. The expected
// "0102030405060708" shows that the sender value 0x0807060504030201 is written least significant
// byte first.
const Bytes kV3ForV2 = wireFrame({.type = 1,
                                  .timestamp = 7,
                                  .senderHostFiletime = 0x0807060504030201,
                                  .payload = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9}});

// Stray bytes before a header are skipped. Offline payloads that are empty, one byte long or carry
// 9 report raw reason 0, while 3 reports 3. Frames of type 9 and type 4 go out as media with
// timestamp and sender 0. A format record that fails to parse is dropped without ending the
// session. An empty media frame is still delivered, and a trailing partial header is held back.
// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(
    Decoder, StreamCases,
    testing::Values(
        StreamCase{
            "StrayBytesThenFrame",
            3,
            concat(
                {{0x00, 0x55, 0x13, 0xAA},
                 wireFrame({.type = 1, .flags = 1, .timestamp = 42, .senderHostFiletime = 43, .payload = {1, 2, 3}})}),
            {"media 010203 t=42 s=43 key"},
            1},
        // The header size is not announced: the sender FILETIME becomes payload and the last 8 bytes are
        // skipped as stray bytes.
        StreamCase{"VersionThreeFrameReadAsVersionTwo", 2, kV3ForV2, {"media 0102030405060708a1 t=7 s=-"}, 1},
        StreamCase{"OfflineReasons",
                   3,
                   concat({wireFrame({.type = 5}), wireFrame({.type = 5, .payload = {9, 0}}),
                           wireFrame({.type = 5, .payload = {3, 0}}), wireFrame({.type = 5, .payload = {4}})}),
                   {"offline 0", "offline 0", "offline 3", "offline 0"},
                   0},
        StreamCase{"PingBytesAreIgnored", 3, wireFrame({.type = 6, .payload = {1, 2}}), {"ping"}, 0},
        StreamCase{"UndefinedAndStatusTypesAreMedia",
                   3,
                   concat({wireFrame({.type = 9, .payload = {0xEE}}), wireFrame({.type = 4, .payload = {200, 0}})}),
                   {"media ee t=0 s=0", "media c800 t=0 s=0"},
                   2},
        StreamCase{"H265FormatWithoutParameterSets",
                   3,
                   wireFrame({.type = 0, .payload = formatRecord(2, 1920, 1080)}),
                   {"format H.265 1920x1080 nil"},
                   0},
        StreamCase{"BadFormatIsSkippedAndTheStreamGoesOn",
                   3,
                   concat({wireFrame({.type = 0, .payload = {7, 0, 0}}), wireFrame({.type = 2, .payload = {5}})}),
                   {"media 05 t=0 s=0"},
                   1},
        StreamCase{"EmptyMediaFrame", 3, wireFrame({.type = 3}), {"media  t=0 s=0"}, 1},
        StreamCase{"TrailingIncompleteFrameIsNotDelivered",
                   3,
                   concat({wireFrame({.type = 6}), Bytes{0x55, 0xAA, 1, 0, 4, 0, 0, 0}}),
                   {"ping"},
                   0}),
    [](const auto& info) { return info.param.name; });

// Stray bytes, a format with SPS and PPS, a 300-byte keyframe, one stray byte, a ping and a
// 40-byte frame give four receiver calls. The 64-byte block size makes the 300-byte payload larger
// than a block.
TEST(NVRBinaryProtocolDecoder, SameBytesSplitAnyWayGiveTheSameFrames) {
    Bytes stream = concat({{1, 2, 3},
                           wireFrame({.type = 0, .payload = formatRecord(1, 640, 480, {0x67}, {0x68})}),
                           wireFrame({.type = 1, .flags = 1, .timestamp = 5, .payload = Bytes(300, 0x11)}),
                           {0x55},
                           wireFrame({.type = 6}),
                           wireFrame({.type = 2, .payload = Bytes(40, 0x22)})});
    Session whole(3, 64);
    whole.feed(stream);
    ASSERT_EQ(whole.receiver->events.size(), 4u);
    // Every cut point from one byte in to one byte before the end is tried, so each header field
    // and payload is split at least once. Any decoder state lost between feeds changes the event
    // list.
    for (std::size_t split = 1; split < stream.size(); ++split) {
        Session parts(3, 64);
        parts.feed(Bytes(stream.begin(), stream.begin() + split));
        parts.feed(Bytes(stream.begin() + split, stream.end()));
        ASSERT_EQ(parts.receiver->events, whole.receiver->events) << "split at " << split;
    }
}

// Both frames arrive in one feed and land in one block. The second payload starts 26 bytes after
// the first: the first payload's 2 bytes plus the second frame's 24-byte version 3 header.
TEST(NVRBinaryProtocolDecoder, PayloadsAreSlicesOfTheReceiveBlock) {
    NVRBinaryProtocolDecoder decoder(3, 1024);
    Bytes stream = concat({wireFrame({.payload = {1, 2}}), wireFrame({.payload = {3, 4, 5}})});
    std::vector<DecodedVideoFrame> frames;
    decoder.feed(stream, [&](DecodedVideoFrame f) { frames.push_back(std::move(f)); });
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].payload.sharesStorageWith(frames[1].payload));
    EXPECT_EQ(frames[1].payload.data(), frames[0].payload.data() + 2 + 24);
    EXPECT_EQ(decoder.blocksAllocated(), 1u);
}

// A 1000-byte payload cannot fit in a 64-byte block. The i*7 byte pattern, cut to 8 bits, makes
// any misplaced or lost byte show in the comparison.
TEST(NVRBinaryProtocolDecoder, AFrameLargerThanABlockGetsABlockOfItsOwnAndEarlierSlicesSurvive) {
    NVRBinaryProtocolDecoder decoder(3, 64);
    Bytes big(1000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 7);
    Bytes stream =
        concat({wireFrame({.payload = {9, 9, 9}}), wireFrame({.payload = big}), wireFrame({.payload = {8}})});
    std::vector<DecodedVideoFrame> frames;
    // Chunks of 10 bytes, as small socket reads would bring them.
    for (std::size_t at = 0; at < stream.size(); at += 10) {
        Bytes chunk(stream.begin() + at, stream.begin() + std::min(stream.size(), at + 10));
        decoder.feed(chunk, [&](DecodedVideoFrame f) { frames.push_back(std::move(f)); });
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].payload.toVector(), (Bytes{9, 9, 9}));
    EXPECT_EQ(frames[1].payload.toVector(), big);
    EXPECT_EQ(frames[2].payload.toVector(), (Bytes{8}));
    // The big payload sits apart from the first frame's slice, which must still read 9, 9, 9 after
    // the decoder has moved on to further blocks.
    EXPECT_FALSE(frames[0].payload.sharesStorageWith(frames[1].payload));
    // One default block, one sized for the big frame, one more default block after it.
    EXPECT_EQ(decoder.blocksAllocated(), 3u);
}

// The cap is 67108864 bytes. A header announcing exactly that is kept waiting for its payload,
// while one byte more is refused with an NVRError that ends the session and asks for one close.
TEST(NVRBinaryProtocolDecoder, LengthCapIsSixtyFourMiB) {
    constexpr std::int64_t cap = 64 * 1024 * 1024;
    {
        NVRBinaryProtocolDecoder decoder(3);
        // Any frame reaching the callback fails the test.
        decoder.feed(wireFrame({.announcedLength = cap}), [](DecodedVideoFrame) { FAIL(); });
        EXPECT_EQ(decoder.pendingBytes(), 24u); // waits for the payload
    }
    Session session;
    session.feed(concat({wireFrame({.type = 6}), wireFrame({.announcedLength = cap + 1}), wireFrame({.type = 6})}));
    // The ping after the oversized header is not reported, because the throw leaves the feed.
    EXPECT_EQ(session.receiver->events, (std::vector<std::string>{"ping", "ended frame too large: 67108865 bytes"}));
    EXPECT_EQ(session.closes, 1);
    // The widest length a header can announce is refused too, not wrapped around.
    Session widest;
    widest.feed(wireFrame({.announcedLength = 0xFFFFFFFF}));
    EXPECT_EQ(widest.receiver->events, (std::vector<std::string>{"ended frame too large: 4294967295 bytes"}));
}

// Reads straight from a socket into the receive blocks, as a session does, while a peer thread writes frames
// in odd-sized pieces so that headers and payloads straddle reads and blocks.
TEST(NVRBinaryProtocolDecoder, ReadsFramesFromASocketIntoReceiveBlocks) {
    namespace ip = boost::asio::ip;
    // A fixed seed gives the same payload bytes on every run.
    std::mt19937 random(19);
    std::vector<Bytes> payloads;
    Bytes stream;
    // The sizes include an empty payload and ones of 70000 and 300000 bytes, which are larger than
    // the 64 KiB receive block used below.
    for (std::size_t size : {1u, 5000u, 70000u, 0u, 300000u, 17u}) {
        Bytes payload(size);
        for (auto& b : payload)
            b = static_cast<std::uint8_t>(random());
        stream = concat({stream, wireFrame({.type = 1, .payload = payload})});
        payloads.push_back(std::move(payload));
    }

    boost::asio::io_context loop;
    // Port 0 lets the system pick a free port, which is read from the acceptor before the peer
    // thread starts.
    ip::tcp::acceptor acceptor(loop, {ip::make_address("127.0.0.1"), 0});
    std::thread peer([&, port = acceptor.local_endpoint().port()] {
        boost::asio::io_context peerLoop;
        ip::tcp::socket socket(peerLoop);
        socket.connect({ip::make_address("127.0.0.1"), port});
        // Without Nagle's delay each small write tends to leave as its own segment, so the reads
        // see the odd piece sizes.
        socket.set_option(ip::tcp::no_delay(true));
        std::size_t at = 0;
        // Piece sizes run 1, 4, 13, 40, 121, 364, 1093, 3280, 9841, 9578 and onwards, always
        // between 1 and 9973. The last piece is cut to what is left.
        for (std::size_t piece = 1; at < stream.size(); piece = piece * 3 % 9973 + 1) {
            std::size_t count = std::min(piece, stream.size() - at);
            boost::asio::write(socket, boost::asio::buffer(stream.data() + at, count));
            at += count;
        }
    });
    // Blocks until the peer thread connects.
    ip::tcp::socket socket = acceptor.accept();
    NVRBinaryProtocolDecoder decoder(3, 64 * 1024);
    std::vector<DecodedVideoFrame> frames;
    boost::system::error_code ec;
    // Reads go straight into the decoder's free space: writable() gives room in the current block
    // and commit() accepts what was read. next() is drained because one read may finish several
    // frames. At end of stream read_some returns 0 with ec set, so commit(0) runs once more before
    // the loop stops.
    while (!ec) {
        auto room = decoder.writable();
        std::size_t count = socket.read_some(boost::asio::buffer(room.data(), room.size()), ec);
        decoder.commit(count);
        while (auto frame = decoder.next())
            frames.push_back(std::move(*frame));
    }
    // Joined before checking, so every write has finished.
    peer.join();
    // Only a clean end of stream passes; any other read error also ends the loop but fails here.
    EXPECT_EQ(ec, boost::asio::error::eof);
    ASSERT_EQ(frames.size(), payloads.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].payload.toVector(), payloads[i]) << "frame " << i;
    // No bytes are left over once the last frame is taken.
    EXPECT_EQ(decoder.pendingBytes(), 0u);
}

struct FormatCase {
    const char* name;
    Bytes record;
    std::string expected; // the format line, or the failure text
    // deserializeLiveVideoFormat advances the span it is given, so this is how many bytes remain
    // after a successful parse.
    std::size_t left = 0; // bytes not consumed
};

class FormatCases : public testing::TestWithParam<FormatCase> {};

// A successful parse is shown through RecordingReceiver's format line. A failure must be a
// transient-failure NVRError and is compared by its text.
TEST_P(FormatCases, Deserialize) {
    const auto& c = GetParam();
    std::span<const std::uint8_t> bytes(c.record);
    std::string got;
    try {
        RecordingReceiver r;
        r.onFormatChanged(deserializeLiveVideoFormat(bytes));
        got = r.events.front();
        EXPECT_EQ(bytes.size(), c.left);
    } catch (const NVRError& error) {
        EXPECT_EQ(error.kind(), NVRError::Kind::transientFailure);
        got = error.text().value_or("");
    }
    EXPECT_EQ(got, c.expected);
}

// The H.265 case gives its sets as 42, 44, 40, and the line shows 40 first. H.264 output omits the
// empty first set and the third set, and JPEG keeps no sets. Length is checked before the codec,
// so three bytes fail as incomplete even with an unknown codec. With zero-length SPS and PPS,
// fourteen bytes leave one byte, which is too few for the VPS length.
INSTANTIATE_TEST_SUITE_P(
    LiveVideoFormat, FormatCases,
    testing::Values(
        FormatCase{"H264", formatRecord(1, 1280, 720, {0x67, 1}, {0x68}), "format H.264 1280x720 6701 68"},
        FormatCase{"H265OrdersVpsFirst", formatRecord(2, 1, 2, {0x42}, {0x44}, {0x40}), "format H.265 1x2 40 42 44"},
        FormatCase{"H264DropsEmptySets", formatRecord(1, 1, 1, {}, {0x68}, {0x40}), "format H.264 1x1 68"},
        FormatCase{"JpegDropsSets", formatRecord(3, 4000000000u, 5, {1}, {2}, {3}), "format JPEG 4000000000x5 nil"},
        FormatCase{"TrailingBytesAreLeft", concat({formatRecord(1, 1, 1), {0xFF, 0xFE}}), "format H.264 1x1 nil", 2},
        FormatCase{"Empty", {}, "Incomplete LiveVideoFormat header"},
        FormatCase{"ShortWithUnknownCodec", {7, 0, 0}, "Incomplete LiveVideoFormat header"},
        FormatCase{"UnknownCodec", {7, 0, 0, 0, 1, 0, 0, 0, 1}, "Unknown network codec ID: 7"},
        FormatCase{"TruncatedSps", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 3, 0x67}, "Failed to read SPS"},
        FormatCase{"MissingPps", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, "Failed to read PPS"},
        FormatCase{"MissingVpsLength", {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "Failed to read VPS"}),
    [](const auto& info) { return info.param.name; });

// With a 20 ms time-out this shows three things. The timer starts only with the first frame.
// Pings, formats and a partial header are not counted as frames in the log. A later
// channelInactive adds no second end.
TEST(HardwareDispatchHandler, InactivityEndsTheSessionOnceAndCountsOnlyMedia) {
    testing_support::LogLinesSince logged;
    Session session(3, NVRBinaryProtocolDecoder::defaultBlockSize, 20ms);
    // No frame yet: nothing is pending, so the loop has no work.
    EXPECT_EQ(session.loop.run(), 0u);
    // Once run() returns for lack of work the io_context is stopped, and without restart() the
    // next run() would return at once.
    session.loop.restart();
    session.feed(concat({wireFrame({.payload = {1}}), wireFrame({.type = 6}),
                         wireFrame({.type = 0, .payload = formatRecord(3, 1, 1)}), wireFrame({.payload = {2}}),
                         Bytes{0x55, 0xAA, 1, 0, 9, 0}}));
    session.loop.run(); // until the time-out fires
    // The session has already ended by time-out, so this must not report another end.
    session.handler->channelInactive();
    EXPECT_EQ(session.receiver->events,
              (std::vector<std::string>{"media 01 t=0 s=0", "ping", "format JPEG 1x1 nil", "media 02 t=0 s=0",
                                        "ended stream inactivity timeout"}));
    EXPECT_EQ(session.closes, 1);
    // The 20 ms without data shows as 0s in the message, and the count of 2 is the two media
    // frames.
    EXPECT_TRUE(logged.holds("stream inactivity timeout — no data for 0s after 2 frames — closing channel"));
}

// An error followed by the channel closing reports one end carrying the error's text, and one
// close. A ping fed after the close is not reported.
TEST(HardwareDispatchHandler, ErrorThenCloseReportsTheEndOnce) {
    testing_support::LogLinesSince logged;
    Session session;
    session.feed(wireFrame({.type = 6}));
    session.handler->errorCaught(NVRError::connectionFailed("reset"));
    session.handler->channelInactive();
    session.feed(wireFrame({.type = 6}));
    session.loop.run(); // the cancelled timer must not fire a second end
    ASSERT_EQ(session.receiver->events.size(), 2u);
    EXPECT_EQ(session.receiver->events[1], "ended reset");
    EXPECT_EQ(session.closes, 1);
    // Only the start of the logged line is checked.
    EXPECT_TRUE(logged.holds("channel error: "));
}

// Two inactive calls give one end with no error, and a channel that closed by itself is not asked
// to close.
TEST(HardwareDispatchHandler, CloseWithoutErrorEndsWithNone) {
    Session session;
    session.feed(wireFrame({.type = 6}));
    session.handler->channelInactive();
    session.handler->channelInactive();
    EXPECT_EQ(session.receiver->events, (std::vector<std::string>{"ping", "ended -"}));
    EXPECT_EQ(session.closes, 0);
}

} // namespace
} // namespace nvr
