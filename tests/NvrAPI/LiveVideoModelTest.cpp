/*
 * Tests the live and playback video model. It covers offline-reason codes, codec and dimensions
 * JSON, equality of formats and metadata, ByteBuffer slicing, frame building by VideoFrameMaker,
 * and the session types. Session tests queue every event through the continuation of the stream
 * and finish it before running a coroutine on an io_context with testing_support::runOn, so
 * reading never waits. A CountingStop action, shared by session copies, records how many stop
 * calls reached it.
 */
#include "NvrAPI/ByteBuffer.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrAPI/LiveVideoSession.hpp"
#include "NvrAPI/LiveVideoStreamReceiver.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrAPI/PlaybackSession.hpp"
#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/VideoBlock.hpp"
#include "NvrAPI/VideoFrame.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "support/AsyncTesting.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>
#include <vector>

using namespace nvr;
using platform::Date;
using platform::JsonDecodeError;

// Only raw values 0 to 4 name a reason; 5 and 65535 give nothing, and tcpError is 3.
TEST(LiveVideoOfflineReasonTest, RawValuesZeroToFourOnly) {
    EXPECT_EQ(liveVideoOfflineReasonFromRaw(4), LiveVideoOfflineReason::explicitStop);
    EXPECT_EQ(liveVideoOfflineReasonFromRaw(0), LiveVideoOfflineReason::unknown);
    EXPECT_FALSE(liveVideoOfflineReasonFromRaw(5).has_value());
    EXPECT_FALSE(liveVideoOfflineReasonFromRaw(65535).has_value());
    EXPECT_EQ(rawValue(LiveVideoOfflineReason::tcpError), 3);
}

// Each codec encodes as an object whose only key is its name and whose value is an empty object,
// and it decodes back from that text.
TEST(CodecTypeTest, DescriptionsAndJsonRoundTrip) {
    struct Case {
        CodecType codec;
        const char* description;
        const char* json;
    };
    const std::vector<Case> cases{{CodecType::jpeg, "JPEG", R"({"jpeg":{}})"},
                                  {CodecType::h264, "H.264", R"({"h264":{}})"},
                                  {CodecType::h265, "H.265", R"({"h265":{}})"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(description(c.codec), c.description);
        EXPECT_EQ(boost::json::serialize(toJson(c.codec)), c.json);
        EXPECT_EQ(codecTypeFromJson(boost::json::parse(c.json)), c.codec);
    }
}

// Keys other than the three codec names are ignored, so {"jpeg":{},"other":1} decodes to jpeg, and
// the object under the key may hold anything. Zero or two codec keys fail with the key-count
// message. A non-object value, or a document that is not an object, fails with the same
// typeMismatch kind, but the message is not checked.
TEST(CodecTypeTest, DecodingNeedsExactlyOneKnownKeyWithAnObjectValue) {
    struct Good {
        const char* json;
        CodecType codec;
    };
    for (const auto& c : std::vector<Good>{{R"({"jpeg":{},"other":1})", CodecType::jpeg},
                                           {R"({"jpeg":{"quality":5}})", CodecType::jpeg},
                                           {R"({"h265":{}})", CodecType::h265}}) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(codecTypeFromJson(boost::json::parse(c.json)), c.codec);
    }
    struct Bad {
        const char* json;
        const char* description; // empty: any type mismatch
    };
    const std::vector<Bad> bad{
        {"{}", "Invalid number of keys found, expected one."},
        {R"({"jpeg":{},"h264":{}})", "Invalid number of keys found, expected one."},
        {R"({"mjpeg":{}})", "Invalid number of keys found, expected one."},
        {R"({"jpeg":1})", ""},
        {R"("jpeg")", ""},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.json);
        try {
            codecTypeFromJson(boost::json::parse(c.json));
            // Reached only if decoding returned. Any exception other than JsonDecodeError escapes
            // and fails the test.
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), JsonDecodeError::Kind::typeMismatch);
            if (*c.description)
                EXPECT_EQ(e.description(), c.description);
        }
    }
}

// description prints width x height even for negative values. isPositive needs both values above
// zero. Decoding rejects a missing height, a string, a fraction, and 2^64 - 1, which is beyond
// int64.
TEST(DimensionsTest, TextPositivityAndJson) {
    EXPECT_EQ((Dimensions{1920, 1080}).description(), "1920x1080");
    EXPECT_EQ((Dimensions{-1, 5}).description(), "-1x5");
    EXPECT_FALSE((Dimensions{0, 1080}).isPositive());
    EXPECT_FALSE((Dimensions{640, -1}).isPositive());
    EXPECT_TRUE((Dimensions{1, 1}).isPositive());
    EXPECT_EQ(dimensionsFromJson(toJson(Dimensions{640, 480})), (Dimensions{640, 480}));
    for (const char* json : {R"({"width":640})", R"({"width":640,"height":"480"})", R"({"width":1.5,"height":2})",
                             R"({"width":640,"height":18446744073709551615})"}) {
        SCOPED_TRACE(json);
        EXPECT_THROW(dimensionsFromJson(boost::json::parse(json)), JsonDecodeError);
    }
}

// A missing parameter-set list differs from an empty one. Parameter sets compare in order, so
// swapping two unequal sets breaks equality.
TEST(LiveVideoFormatTest, AbsentParameterSetsDifferFromAnEmptyList) {
    const LiveVideoFormat none{CodecType::h264, {640, 480}, std::nullopt};
    const LiveVideoFormat empty{CodecType::h264, {640, 480}, std::vector<std::vector<std::uint8_t>>{}};
    EXPECT_NE(none, empty);
    const LiveVideoFormat sets{CodecType::h264, {640, 480}, std::vector<std::vector<std::uint8_t>>{{0x67}, {0x68}}};
    const LiveVideoFormat swapped{CodecType::h264, {640, 480}, std::vector<std::vector<std::uint8_t>>{{0x68}, {0x67}}};
    EXPECT_EQ(sets, sets);
    EXPECT_NE(sets, swapped);
    EXPECT_NE(none, (LiveVideoFormat{CodecType::h265, {640, 480}, std::nullopt}));
}

// Two blocks with the same span are unequal, while a block equals itself, so equality follows
// identity, not span. Duration is end minus start and may be negative.
TEST(VideoBlockTest, EverySpanHasItsOwnIdentity) {
    const VideoBlock a(Date(100), Date(200));
    const VideoBlock b(Date(100), Date(200));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, a);
    EXPECT_DOUBLE_EQ(VideoBlock(Date(100), Date(10)).duration(), -90);
}

// The fields are positional. The 1.5 s duration comes from the 1500 millisecond field, not from
// the dates, which are 1000 s apart. Equal values hash alike, so the set keeps one copy of file
// and one of same.
TEST(RecordedFileMetadataTest, DurationComesFromMillisecondsAndEqualValuesHashAlike) {
    const RecordedFileMetadata file{7, Date(0), Date(1000), 10, 1500, 3};
    EXPECT_DOUBLE_EQ(file.duration(), 1.5);
    auto same = file;
    EXPECT_EQ(std::hash<RecordedFileMetadata>()(file), std::hash<RecordedFileMetadata>()(same));
    same.imagesCount = 4;
    EXPECT_NE(file, same);
    std::unordered_set<RecordedFileMetadata> set{file, file, same};
    EXPECT_EQ(set.size(), 2u);
}

// slice takes an offset and a length inside the buffer it is called on, so slice(2, 1) of {2, 3,
// 4} is {4}. An empty slice at the end is allowed. A range past the end throws std::out_of_range,
// including a length so large that offset plus length would wrap. Equality compares bytes, not
// storage.
TEST(ByteBufferTest, SlicesShareStorageAndCheckTheirRange) {
    const ByteBuffer buffer(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    const auto slice = buffer.slice(1, 3);
    EXPECT_TRUE(slice.sharesStorageWith(buffer));
    EXPECT_EQ(slice.toVector(), (std::vector<std::uint8_t>{2, 3, 4}));
    EXPECT_EQ(slice.slice(2, 1).toVector(), (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(buffer.slice(5, 0).size(), 0u);
    EXPECT_THROW(buffer.slice(4, 2), std::out_of_range);
    EXPECT_THROW(buffer.slice(6, 0), std::out_of_range);
    EXPECT_THROW(slice.slice(1, std::numeric_limits<std::size_t>::max()), std::out_of_range);
    EXPECT_EQ(ByteBuffer(std::vector<std::uint8_t>{2, 3, 4}), slice);
    EXPECT_EQ(ByteBuffer(), ByteBuffer(std::vector<std::uint8_t>{}));
}

// make takes the bytes, their count, FILETIME ticks, the key-frame flag and an arrival instant.
// Sequence numbers start at 0. Arrival is nanoseconds after the origin of the maker, and earlier
// instants clamp to 0. Zero ticks give the 1601 epoch.
TEST(VideoFrameMakerTest, CountsFramesStampsArrivalAndCopiesThePayloadOnce) {
    const auto origin = platform::ContinuousClock::now();
    VideoFrameMaker maker(origin);
    std::vector<std::uint8_t> wire{9, 8, 7};
    // 116444736000000000 ticks is kFiletimeOf1970, and 15000000 ticks of 100 ns each are 1.5 s.
    const std::uint64_t ticks = 116444736000000000ULL + 15000000ULL; // 1.5 s after 1970

    const auto first = maker.make(wire.data(), 3, ticks, true, origin + std::chrono::nanoseconds(250));
    // Overwriting the first byte between the two calls shows that make copied the bytes: first
    // still holds 9, while second, made afterwards, sees 0.
    wire[0] = 0; // the borrowed range is reused by the transport after the call
    const auto second = maker.make(wire.data(), 2, 0, false, origin - std::chrono::nanoseconds(5));

    EXPECT_EQ(first.sequence, 0u);
    EXPECT_EQ(second.sequence, 1u);
    EXPECT_TRUE(first.isKeyFrame);
    EXPECT_FALSE(second.isKeyFrame);
    EXPECT_EQ(first.arrivalMonotonicNanos, 250u);
    EXPECT_EQ(second.arrivalMonotonicNanos, 0u);
    EXPECT_EQ(first.date, Date::fromUnix(1.5));
    EXPECT_EQ(second.date, Date::fromUnix(-11644473600.0));
    EXPECT_EQ(first.payload.toVector(), (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(second.payload.toVector(), (std::vector<std::uint8_t>{0, 8}));
    EXPECT_EQ(maker.framesMade(), 2u);

    const auto copy = first;
    EXPECT_TRUE(copy.payload.sharesStorageWith(first.payload)); // frames share, never copy, their picture
}

namespace {

// The counter sits behind a shared_ptr that each returned action captures. Actions copied into
// several sessions and the test therefore all see one count.
struct CountingStop {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    StopAction action() const {
        return [count = count]() -> asio::awaitable<void> {
            ++*count;
            co_return;
        };
    }
};

// Taking the session by value means it reads through a copy. The loop ends when next() yields
// nothing after the stream has finished.
asio::awaitable<int> readFrames(LiveVideoSession copy) {
    int frames = 0;
    while (auto event = co_await copy.events().next())
        if (event->kind() == LiveVideoEvent::Kind::frame)
            ++frames;
    co_return frames;
}

} // namespace

// All events are queued and the stream finished before reading starts, so readFrames drains it at
// once: ready, one frame and disconnected give a count of 1. Two stop calls on another copy run
// the action twice, so stop keeps working after its first call.
TEST(LiveVideoSessionTest, CopiesShareTheSequenceAndEveryStopRunsTheAction) {
    asio::io_context io;
    auto [events, continuation] = platform::AsyncThrowingStream<LiveVideoEvent>::makeStream();
    CountingStop stop;
    const LiveVideoSession session(std::move(events), stop.action());

    continuation.yield(LiveVideoEvent::ready(LiveVideoFormat{CodecType::jpeg, {1, 1}, std::nullopt}));
    continuation.yield(LiveVideoEvent::frame(VideoFrame{}));
    continuation.yield(LiveVideoEvent::disconnected(DisconnectReason::accessDenied));
    continuation.finish();

    EXPECT_EQ(testing_support::runOn(io, readFrames(session)), 1);
    testing_support::runOn(io, [](LiveVideoSession s) -> asio::awaitable<int> {
        co_await s.stop();
        co_await s.stop();
        co_return 0;
    }(session));
    EXPECT_EQ(*stop.count, 2);
}

// A copy keeps the id of its session, and a newly built session draws a different id. Finishing
// the stream with an exception makes next() rethrow it as NVRError once the queued frame has been
// read.
TEST(PlaybackSessionTest, EachSessionDrawsANewIdAndEndsWithTheProducersError) {
    asio::io_context io;
    auto [events, continuation] = platform::AsyncThrowingStream<PlaybackEvent>::makeStream();
    CountingStop stop;
    const PlaybackSession session(std::move(events), stop.action());
    const auto copy = session;
    EXPECT_EQ(copy.id(), session.id());
    auto [otherEvents, otherContinuation] = platform::AsyncThrowingStream<PlaybackEvent>::makeStream();
    EXPECT_NE(PlaybackSession(std::move(otherEvents), stop.action()).id(), session.id());

    continuation.yield(PlaybackEvent::frame(VideoFrame{}));
    continuation.finish(std::make_exception_ptr(NVRError::transientFailure("stream inactivity timeout")));
    const auto result = testing_support::runOn(io, [](PlaybackSession s) -> asio::awaitable<std::string> {
        try {
            while (co_await s.events().next()) {
            }
        } catch (const NVRError& e) {
            co_return e.debugDescription();
        }
        co_return "finished";
    }(copy));
    EXPECT_NE(result.find("transientFailure"), std::string::npos) << result;
    testing_support::runOn(io, [](PlaybackSession s) -> asio::awaitable<int> {
        co_await s.stop();
        co_return 0;
    }(session));
    // Only the original session was stopped, once, so the count is 1.
    EXPECT_EQ(*stop.count, 1);
}

namespace {

// Only the three required operations; the other two keep their do-nothing defaults.
struct MinimalReceiver : LiveVideoStreamReceiver {
    // Counts format calls, to show that a call through the base reference reaches this override.
    int formats = 0;
    void onFormatChanged(const LiveVideoFormat&) override { ++formats; }
    void onNALUnitReceived(const std::uint8_t*, std::uint32_t, std::uint64_t, std::optional<std::uint64_t>,
                           bool) override {}
    void onSessionEnded(const std::optional<NVRError>&) override {}
};

} // namespace

// Calling the two hooks that are not overridden, through the base, changes nothing visible.
// onFormatChanged reaches the override exactly once.
TEST(LiveVideoStreamReceiverTest, OfflineAndPingHaveDoNothingDefaults) {
    MinimalReceiver receiver;
    LiveVideoStreamReceiver& base = receiver;
    base.onCameraOffline(LiveVideoOfflineReason::rtspError);
    base.onPingReceived();
    base.onFormatChanged(LiveVideoFormat{});
    EXPECT_EQ(receiver.formats, 1);
}
