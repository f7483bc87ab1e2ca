// Recorded playback as an event stream: the receiver's overflow rule on its own, then whole playback sessions of
// OldHttpService against a scripted recorder.

#include "NvrNet/Video/PlaybackBinaryReceiver.hpp"
#include "VideoSessionFixture.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;
using namespace video_testing;
using nvr::PlaybackEvent;
using testing_support::TestVideoRecorder;
using testing_support::VideoStep;

namespace {

using Stream = platform::AsyncThrowingStream<PlaybackEvent>;

// A receiver on a stream of its own, read on a private loop.
struct ReceiverOnStream {
    // The private loop that runOn spins to complete each stream read.
    asio::io_context loop;
    std::optional<Stream> stream;
    std::optional<nvr::PlaybackBinaryReceiver> receiver;

    ReceiverOnStream() {
        // Oldest events are kept when full. The tests below show a capacity of 60: sequences 0 to
        // 59 fit and the 61st frame is refused.
        auto [events, continuation] = Stream::makeStream(
            platform::BufferingPolicy::bufferingOldest(nvr::PlaybackBinaryReceiver::playbackEventBuffer));
        stream.emplace(std::move(events));
        receiver.emplace(continuation);
    }
    void frame(bool key, std::uint64_t timestamp = 0) {
        std::uint8_t byte = key ? 1 : 0;
        // A one-byte unit whose only content is the key flag, with an empty fourth argument.
        receiver->onNALUnitReceived(&byte, 1, timestamp, std::nullopt, key);
    }
    std::optional<PlaybackEvent> next() { return testing_support::runOn(loop, stream->next()); }
    // "f<sequence>" for frames, "ready" for formats, until the end.
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        while (auto event = next())
            out.push_back(event->videoFrame() ? "f" + std::to_string(event->videoFrame()->sequence) : "ready");
        return out;
    }
};

// Both ends are inclusive, so frames(1, 59) gives 59 labels.
std::vector<std::string> frames(std::uint64_t from, std::uint64_t to) {
    std::vector<std::string> out;
    for (auto i = from; i <= to; ++i)
        out.push_back("f" + std::to_string(i));
    return out;
}

// Trace: frames 0 to 60, key only at 0, fill the 60 slots with 0 to 59, and 60 is refused. Two
// non-key frames are then dropped without taking a sequence. Reading frame 0 frees a slot, and the
// key frame fills it as 61, leaving 60 as the only gap. The drain starts at 1 because 0 was
// already read.
TEST(PlaybackBinaryReceiver, AFullStreamDropsFramesUntilTheNextKeyFrameLeavingAGapOnlyWhereItRefused) {
    ReceiverOnStream r;
    for (int i = 0; i <= 60; ++i)
        r.frame(i == 0);
    EXPECT_TRUE(r.receiver->isBufferOverflowing()); // sequence 60 was refused
    r.frame(false);
    r.frame(false); // discarded by the receiver: no sequence used
    EXPECT_EQ(r.next()->videoFrame()->sequence, 0u);
    r.frame(true); // ends the overflow with sequence 61
    EXPECT_FALSE(r.receiver->isBufferOverflowing());
    // The slot freed by reading frame 0 was taken by 61, so the stream is full again.
    r.frame(false); // refused again: the stream is full once more
    EXPECT_TRUE(r.receiver->isBufferOverflowing());
    r.receiver->onSessionEnded(std::nullopt);
    auto expected = frames(1, 59);
    expected.push_back("f61");
    EXPECT_EQ(r.drain(), expected);
}

// Sequences 0 to 59 fill the stream, and the format offered next is refused. Two reads free two
// slots, and the key frame brings the withheld format back ahead of it. The drain therefore shows
// 2 to 59, then ready, then f60.
TEST(PlaybackBinaryReceiver, AFormatRefusedWhileFullIsOfferedAgainBeforeTheKeyFrame) {
    ReceiverOnStream r;
    for (int i = 0; i < 60; ++i)
        r.frame(i == 0);
    r.receiver->onFormatChanged(nvr::LiveVideoFormat{}); // refused: the stream is full
    r.frame(false);                                      // refused too; overflowing now
    EXPECT_EQ(r.next()->videoFrame()->sequence, 0u);
    EXPECT_EQ(r.next()->videoFrame()->sequence, 1u);
    r.frame(true);
    r.receiver->onSessionEnded(std::nullopt);
    auto expected = frames(2, 59);
    expected.push_back("ready");
    expected.push_back("f60");
    EXPECT_EQ(r.drain(), expected);
}

// The test expects this timestamp to map to 0 seconds since 1970, and the fourth argument (99)
// does not show in the checked fields.
TEST(PlaybackBinaryReceiver, FramesCarryTheirDateCopiedPayloadAndEndWithTheSessionsError) {
    ReceiverOnStream r;
    std::vector<std::uint8_t> payload{1, 2, 3};
    r.receiver->onNALUnitReceived(payload.data(), 3, 116444736000000000ull, 99, true);
    // Changing the source after delivery must leave the event's payload at 1, 2, 3.
    payload[0] = 7; // the event has its own copy
    // Neither the offline nor the ping callback adds an event: the next read after the frame
    // throws.
    r.receiver->onCameraOffline(nvr::LiveVideoOfflineReason::rtspError);
    r.receiver->onPingReceived();
    r.receiver->onSessionEnded(nvr::NVRError::serverError(404));
    // The first end is kept, so the 404 error is still what the stream throws.
    r.receiver->onSessionEnded(std::nullopt); // after the end: no effect
    auto first = r.next();
    ASSERT_TRUE(first && first->videoFrame());
    EXPECT_EQ(first->videoFrame()->date.timeIntervalSince1970(), 0.0);
    EXPECT_EQ(first->videoFrame()->payload.toVector(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(first->videoFrame()->isKeyFrame);
    try {
        r.next();
        FAIL() << "no error";
    } catch (const nvr::NVRError& error) {
        EXPECT_EQ(error.status(), 404);
    }
}

// One expected request path per combination of camera, optional duration, speed and optional
// session id.
struct PathCase {
    const char* name;
    std::int32_t camera;
    std::optional<double> duration;
    double speed;
    bool withSession;
    std::string expected;
};

class PlaybackRequestPath : public testing::TestWithParam<PathCase> {};

TEST_P(PlaybackRequestPath, KeepsItsOwnQueryOrder) {
    const auto& c = GetParam();
    auto session = platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    // In these cases speed always has one decimal and duration three. tl=1 follows the duration
    // only when speed is above 10. The session id comes last, in upper case.
    EXPECT_EQ(nvr::OldHttpService::playbackRequestPath(c.camera, platform::Date::fromUnix(1714564800), c.duration,
                                                       c.speed, c.withSession ? session : std::nullopt),
              c.expected);
}

// Shared prefix; start is Unix 1714564800 written in UTC with milliseconds.
const std::string base = "?v=2&start=2024-05-01T12:00:00.000Z&speed=";

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackRequestPath,
    testing::Values(PathCase{"Plain", 5, std::nullopt, 1, false, "/vtnvr/video/rec/video/5" + base + "1.0&h264=1"},
                    PathCase{"FastWithDuration", 5, 60, 16, false,
                             "/vtnvr/video/rec/video/5" + base + "16.0&h264=1&duration=60.000&tl=1"},
                    PathCase{"SpeedTenIsNoTimelapse", -2, 3600, 10, false,
                             "/vtnvr/video/rec/video/-2" + base + "10.0&h264=1&duration=3600.000"},
                    PathCase{"SessionLast", 7, 1.5, 10.5, true,
                             "/vtnvr/video/rec/video/7" + base +
                                 "10.5&h264=1&duration=1.500&tl=1&session=E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}),
    [](const auto& info) { return info.param.name; });

class PlaybackSession : public testing::Test, public VideoServiceFixture {
protected:
    const platform::Date start = platform::Date::fromUnix(1714564800);

    // The packed id plays camera 5 from start with no duration at speed 1, as the request check
    // below shows.
    nvr::PlaybackSession play(nvr::OldHttpService& service) {
        return run(service.streamRecordedVideo(nvr::GlobalID::pack(1, 5), start, std::nullopt, 1));
    }
    // Reads until the end; "f<seq>" per frame, then "end" or the error's debug text.
    std::vector<std::string> readAll(const nvr::PlaybackSession& session) {
        // The coroutine takes its own copy of the session. A clean end appends "end", and an
        // NVRError appends its debug text, so either one is the last entry.
        return run([](nvr::PlaybackSession session) -> asio::awaitable<std::vector<std::string>> {
            std::vector<std::string> out;
            try {
                while (auto event = co_await session.events().next())
                    out.push_back(event->videoFrame() ? "f" + std::to_string(event->videoFrame()->sequence) : "ready");
                out.push_back("end");
            } catch (const nvr::NVRError& error) {
                out.push_back(error.debugDescription());
            }
            co_return out;
        }(session));
    }
};

TEST_F(PlaybackSession, SendsTheRecordedPathAndDeliversFramesThenTheEnd) {
    auto units = h264AccessUnits(4, 2);
    std::vector<VideoStep> script{VideoStep::status(200, 2),
                                  VideoStep::format(testing_support::formatRecord(1, 320, 240), 2)};
    for (std::size_t i = 0; i < units.size(); ++i)
        script.push_back(VideoStep::frame({.flags = static_cast<std::uint8_t>(i % 2 == 0), .payload = units[i]}, 2));
    script.push_back(VideoStep::close());
    TestVideoRecorder recorder(script);
    auto service = this->service(recorder.port());
    auto session = play(*service);
    std::vector<nvr::ByteBuffer> payloads;
    run([](nvr::PlaybackSession session, std::vector<nvr::ByteBuffer>& out) -> asio::awaitable<void> {
        while (auto event = co_await session.events().next()) {
            if (event->videoFrame())
                out.push_back(event->videoFrame()->payload);
        }
    }(session, payloads));
    ASSERT_EQ(payloads.size(), units.size());
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(payloads[i].toVector(), units[i]);
    // rfind from position 0 returns 0 only if the request starts with this exact request line.
    EXPECT_EQ(recorder.connections()[0].request.rfind(
                  "GET /vtnvr/video/rec/video/5?v=2&start=2024-05-01T12:00:00.000Z&speed=1.0&h264=1 HTTP/1.1\r\n", 0),
              0u);
}

TEST_F(PlaybackSession, SixtyOneFramesWithNoReaderKeepTheOldestSixtyThenTheError) {
    std::vector<VideoStep> script{VideoStep::status(200, 2)};
    // Frames 0 to 60 with no reader: the stream keeps the oldest 60, so frame 60 is lost.
    for (int i = 0; i <= 60; ++i)
        script.push_back(VideoStep::frame({.flags = static_cast<std::uint8_t>(i == 0), .payload = {1}}, 2));
    // A frame header over the size limit ends the session with an error as soon as it is read. Silence and the
    // inactivity time-out would end it too, but a pause between two of the frames above, on a busy machine,
    // could then end it early.
    script.push_back(VideoStep::frame({.type = 1, .announcedLength = 64ll * 1024 * 1024 + 1}, 2));
    TestVideoRecorder recorder(script);
    auto service = this->service(recorder.port());
    auto session = play(*service);
    // The error stops the session, which closes the connection: every frame has been offered.
    ASSERT_TRUE(recorder.waitForClientClose(1));
    auto expected = frames(0, 59);
    expected.push_back(R"(transientFailure(reason: "frame too large: 67108865 bytes"))");
    auto events = readAll(session);
    // On failure the last event is printed, which shows how the session ended.
    EXPECT_EQ(events, expected) << events.back();
}

TEST_F(PlaybackSession, ARecordingThatFallsSilentEndsWithTheInactivityErrorAfterItsFrames) {
    // Only the frame starts the inactivity time-out, and nothing follows it: the time-out cannot come early.
    TestVideoRecorder recorder({VideoStep::status(200, 2), VideoStep::frame({.flags = 1, .payload = {1}}, 2)});
    // Shortened so the silence after the one frame ends the session quickly.
    timeouts.inactivity = shortTimeout;
    auto service = this->service(recorder.port());
    auto session = play(*service);
    ASSERT_TRUE(recorder.waitForClientClose(1));
    EXPECT_EQ(readAll(session),
              (std::vector<std::string>{"f0", R"(transientFailure(reason: "stream inactivity timeout"))"}));
}

TEST_F(PlaybackSession, ARejectedStatusIsThrownAfterTheBufferedEvents) {
    // The frame comes before the status. The frame is still delivered as f0, and then the 404 is
    // thrown as serverError.
    TestVideoRecorder recorder({VideoStep::frame({.payload = {1}}, 2), VideoStep::status(404, 2)});
    auto service = this->service(recorder.port());
    auto session = play(*service);
    EXPECT_EQ(readAll(session), (std::vector<std::string>{"f0", "serverError(status: 404)"}));
}

TEST_F(PlaybackSession, ACancelledReaderClosesTheConnection) {
    // A one-hour time-out means only the reader's cancellation can close the connection within the
    // wait.
    timeouts.inactivity = 1h;
    TestVideoRecorder recorder({VideoStep::status(200, 2), VideoStep::frame({.payload = {1}}, 2)});
    auto service = this->service(recorder.port());
    auto session = play(*service);
    std::promise<void> gotOne;
    auto reader = platform::spawn(
        group.executor(), [](nvr::PlaybackSession session, std::promise<void>& gotOne) -> asio::awaitable<void> {
            co_await session.events().next();
            gotOne.set_value();
            co_await session.events().next(); // waits: the recorder is silent
        }(session, gotOne));
    // The first event has arrived, so the reader is now blocked on its second read when it is
    // cancelled.
    ASSERT_EQ(gotOne.get_future().wait_for(15s), std::future_status::ready);
    reader.cancel();
    EXPECT_TRUE(recorder.waitForClientClose(1));
}

TEST_F(PlaybackSession, StopClosesTheConnection) {
    timeouts.inactivity = 1h;
    TestVideoRecorder recorder({VideoStep::status(200, 2), VideoStep::frame({.payload = {1}}, 2)});
    auto service = this->service(recorder.port());
    auto session = play(*service);
    ASSERT_TRUE(recorder.waitForRequests(1));
    run(session.stop());
    // A second stop on the same session must not throw.
    run(session.stop()); // harmless
    EXPECT_TRUE(recorder.waitForClientClose(1));
}

TEST_F(PlaybackSession, IsNeitherRefusedNorCountedWhileOffline) {
    TestVideoRecorder recorder({VideoStep::status(200, 2), VideoStep::close()});
    auto settings = this->settings(recorder.port());
    settings.accessToken.reset(); // tracks reachability
    auto service = nvr::OldHttpService::make(settings);
    // The service is marked offline, yet playback still reaches the recorder.
    run(service->markOffline());
    auto session = play(*service);
    EXPECT_TRUE(recorder.waitForRequests(1));

    auto unreachable = this->settings(1); // nothing listens on port 1
    unreachable.accessToken.reset();
    auto other = nvr::OldHttpService::make(unreachable);
    // Each attempt on the unreachable port throws connectionFailed. None of the three changes
    // reachability, which stays unknown.
    for (int i = 0; i < 3; ++i) {
        try {
            play(*other);
            FAIL() << "connected";
        } catch (const nvr::NVRError& error) {
            EXPECT_EQ(error.kind(), nvr::NVRError::Kind::connectionFailed);
        }
    }
    EXPECT_EQ(run(other->reachability()), nvr::ReachabilityState::unknown()); // three failures, none counted
}

// Shut down, the service opens no playback connection: it refuses exactly as its guarded operations then do, with
// notConnected while it tracks reachability, else with the shut-down client's failure.
TEST_F(PlaybackSession, IsRefusedAfterShutdownAsAGuardedOperationIsWithoutAConnection) {
    TestVideoRecorder recorder({VideoStep::status(200, 2), VideoStep::close()});
    // Returns the failure's debug text, or "no failure" if the awaitable completes.
    auto failureOf = [this](auto operation) -> std::string {
        try {
            run(std::move(operation));
        } catch (const nvr::NVRError& error) {
            return error.debugDescription();
        }
        return "no failure";
    };
    // tracked clears the access token; the expected refusal differs between the two modes.
    for (bool tracked : {true, false}) {
        auto settings = this->settings(recorder.port());
        if (tracked)
            settings.accessToken.reset();
        auto service = nvr::OldHttpService::make(settings);
        run(service->shutdown());
        const auto refused = failureOf(service->streamRecordedVideo(nvr::GlobalID::pack(1, 5), start, std::nullopt, 1));
        EXPECT_EQ(refused, tracked ? "notConnected" : "networkError(underlying: clientShutDown)");
        // Playback, listUsers and liveVideo2 must all fail with the same text in each mode.
        EXPECT_EQ(refused, failureOf(service->listUsers())) << tracked;
        EXPECT_EQ(refused,
                  failureOf(service->liveVideo2(nvr::GlobalID::pack(1, 5),
                                                std::make_shared<RecordingReceiver>(std::make_shared<ReceiverLog>()))))
            << tracked;
    }
    // A session of a running service, on another camera, connects after anything the refused ones could have.
    auto running = this->service(recorder.port());
    // Camera 6 tells this request apart from the refused camera 5 ones, and exactly one connection
    // proves none of them connected.
    auto session = run(running->streamRecordedVideo(nvr::GlobalID::pack(1, 6), start, std::nullopt, 1));
    ASSERT_TRUE(recorder.waitForRequests(1));
    auto connections = recorder.connections();
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].request.rfind("GET /vtnvr/video/rec/video/6?", 0), 0u);
}

TEST_F(PlaybackSession, RejectsASpeedOrDurationThatIsNotFiniteBeforeConnecting) {
    TestVideoRecorder recorder({});
    auto service = this->service(recorder.port());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN speed and an infinite duration must each throw invalidURL, and the recorder's zero
    // connection count shows this happens before any connection.
    for (auto [duration, speed] : {std::pair<std::optional<double>, double>{std::nullopt, nan},
                                   {std::numeric_limits<double>::infinity(), 1.0}}) {
        try {
            run(service->streamRecordedVideo(nvr::GlobalID::pack(1, 5), start, duration, speed));
            FAIL() << "opened";
        } catch (const nvr::NVRError& error) {
            EXPECT_EQ(error.kind(), nvr::NVRError::Kind::invalidURL);
        }
    }
    EXPECT_EQ(recorder.connectionCount(), 0u);
}

} // namespace
