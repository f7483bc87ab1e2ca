// The recorded-video operations of OldHttpService against a scripted recorder: query texts, conversions, the
// delete's refusal and the direct downloads with their caps.

#include "NvrAPI/Event.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/VideoBlock.hpp"
#include "ServiceFixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace service_testing;
using nvr::GlobalID::pack;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;

namespace {

const platform::Date start = platform::Date::fromUnix(1714564800); // 2024-05-01T12:00:00Z
// Device 5 packed as a global id; only its second part reaches the routes below, which is why each
// of them ends in /5.
const std::int64_t camera = pack(1, 5);

// Each case gets a fresh service with token credentials, talking to the fixture's recorder.
class RecordedVideo : public testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<nvr::OldHttpService> service = makeService(CredentialMode::token);

    // Returns the query pairs of the one request sent to method and path. A count other than one
    // is a non-fatal failure, and with no request an empty query is returned, so the caller's
    // comparison fails instead of indexing an empty vector.
    std::vector<std::pair<std::string, std::string>> queryOf(std::string_view method, std::string_view path) {
        auto requests = recorder.requests(method, path);
        EXPECT_EQ(requests.size(), 1u) << path;
        return requests.empty() ? decltype(requests[0].query){} : requests.back().query;
    }
};

using Query = std::vector<std::pair<std::string, std::string>>;

// "yesterday" does not convert, so that segment is dropped and two blocks remain. The third
// segment, whose end precedes its start, is kept. The first end, 12:20:00.500, becomes
// 1714566000.5 in Unix seconds. The duration 3600 goes out as "3600.0" and the start with
// milliseconds.
TEST_F(RecordedVideo, ListsSpansInTheRecordersOrderWithTheDurationAsTheShortestDecimal) {
    recorder.on("GET", "/vtnvr/video/rec/info/5", FakeRecorder::json(200, R"({"ver":"1","segments":[
                    {"start":"2024-05-01T12:10:00Z","end":"2024-05-01T12:20:00.500Z"},
                    {"start":"yesterday","end":"2024-05-01T12:20:00Z"},
                    {"start":"2024-05-01T12:00:00.250Z","end":"2024-05-01T11:00:00Z"}]})"));
    auto blocks = run(service->listRecordedVideo(camera, start, 3600));
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].start.timeIntervalSince1970(), 1714565400);
    EXPECT_EQ(blocks[0].end.timeIntervalSince1970(), 1714566000.5);
    EXPECT_LT(blocks[1].duration(), 0); // an end before its start passes through
    EXPECT_EQ(queryOf("GET", "/vtnvr/video/rec/info/5"),
              (Query{{"duration", "3600.0"}, {"start", "2024-05-01T12:00:00.000Z"}}));
}

// An HTML body under status 200 must surface as decodingError, so a busy recorder is never read as
// one with no recordings; 90.5 still goes out, percent-encoded in the query.
TEST_F(RecordedVideo, AnUnreadableSpanListingIsADecodingErrorNotAnEmptyList) {
    recorder.on("GET", "/vtnvr/video/rec/info/5", ScriptedReply::text(200, "<html>busy</html>", "text/html"));
    auto error = errorOf(service->listRecordedVideo(camera, start, 90.5));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), nvr::NVRError::Kind::decodingError);
    EXPECT_EQ(FakeRecorder::percentDecoded(recorder.requests()[0].queryValue("duration").value_or("")), "90.5");
}

// The event timed "never" drops out, and id 17 is packed with the same first part as the camera.
// 3600.9 goes out as "3600", so the duration is cut to whole seconds rather than rounded up.
TEST_F(RecordedVideo, ListsEventsWithWholeSecondsAndSkipsTheOnesThatDoNotConvert) {
    recorder.on("GET", "/vtnvr/deviceevents/5",
                FakeRecorder::json(200, R"([{"time":"2024-05-01T12:00:01.000Z","id":17,"device":"5","type":"3000"},
                                             {"time":"never","id":18,"device":"5","type":"3000"}])"));
    auto events = run(service->listEvents(camera, start, 3600.9, 25));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id(), pack(1, 17));
    EXPECT_EQ(
        queryOf("GET", "/vtnvr/deviceevents/5"),
        (Query{{"count", "25"}, {"duration", "3600"}, {"overlay", "1"}, {"starttime", "2024-05-01T12:00:00.000Z"}}));
}

// listEvents rejects NaN, infinity and plus or minus 1e19, which lies beyond a signed 64-bit
// integer, as invalidURL. listRecordedVideo is checked only with NaN and negative infinity. The
// final count shows that none of these reached the recorder.
TEST_F(RecordedVideo, DurationsThatCannotBeSentFailBeforeAnyRequest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (double duration : {nan, std::numeric_limits<double>::infinity(), 1e19, -1e19}) {
        auto error = errorOf(service->listEvents(camera, start, duration, 1));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), nvr::NVRError::Kind::invalidURL) << duration;
    }
    for (double duration : {nan, -std::numeric_limits<double>::infinity()}) {
        auto error = errorOf(service->listRecordedVideo(camera, start, duration));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), nvr::NVRError::Kind::invalidURL);
    }
    EXPECT_EQ(recorder.requestCount(), 0u);
}

// The two scripted replies are used in order: the first call succeeds, and the second gets a false
// status whose message becomes the text of an operationNotAllowed error. The window goes out as
// query values with an empty object as the body.
TEST_F(RecordedVideo, DeleteSendsTheWindowAndFailsWhenTheRecorderRefuses) {
    const auto end = platform::Date::fromUnix(1714568400);
    recorder.on("DELETE", "/vtnvr/video/rec/video/5",
                {FakeRecorder::operationStatus("true"), FakeRecorder::operationStatus("false", "disk busy")});
    run(service->deleteVideo(camera, start, end));
    auto error = errorOf(service->deleteVideo(camera, start, end));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), nvr::NVRError::Kind::operationNotAllowed);
    EXPECT_EQ(error->text(), "disk busy");
    auto requests = recorder.requests("DELETE", "/vtnvr/video/rec/video/5");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, (Query{{"end", "2024-05-01T13:00:00.000Z"}, {"start", "2024-05-01T12:00:00.000Z"}}));
    EXPECT_EQ(requests[0].body, "{}");
}

// The file whose end is "never" is dropped, and the other two come back with id 3 before id 1. The
// counts 0 and -5 are raised to "1", while 1 and 2 pass unchanged. One scripted reply serves all
// four calls.
TEST_F(RecordedVideo, RecentFilesAskForAtLeastOneAndComeBackNewestFirst) {
    auto file = [](const char* id, const char* end) {
        return std::string(R"({"id":)") + id + R"(,"startTime":"2024-05-01T10:00:00Z","endTime":")" + end +
               R"(","sizeBytes":100,"durationMs":1500,"imagesCount":30})";
    };
    recorder.on("GET", "/vtnvr/video/rec/files/5",
                FakeRecorder::json(200, R"({"ver":"2","files":[)" + file("1", "2024-05-01T10:01:00Z") + "," +
                                            file("2", "never") + "," + file("3", "2024-05-01T10:03:00Z") + "]}"));
    for (auto [count, sent] : {std::pair<std::int64_t, const char*>{0, "1"}, {1, "1"}, {-5, "1"}, {2, "2"}}) {
        auto files = run(service->listRecentRecordedFiles(camera, count));
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[0].id, 3u);
        EXPECT_EQ(files[1].id, 1u);
        EXPECT_EQ(recorder.requests().back().queryValue("count"), sent) << count;
    }
}

// The largest uint64 id is written in full as an unsigned decimal, and token mode sends a bearer
// header. A 206 partial reply is refused, and its status is kept on the error.
TEST_F(RecordedVideo, DownloadsAFileByItsFullSixtyFourBitIdAndAcceptsOnly200) {
    recorder.on("GET", "/vtnvr/video/rec/files/5",
                {ScriptedReply::text(200, "clip-bytes", "video/mp4"), ScriptedReply::text(206, "clip", "video/mp4")});
    auto bytes = run(service->downloadRecordedFile(camera, std::numeric_limits<std::uint64_t>::max()));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "clip-bytes");
    EXPECT_EQ(recorder.requests()[0].queryValue("fileId"), "18446744073709551615");
    EXPECT_EQ(recorder.requests()[0].header("Authorization"), "Bearer tok");
    auto error = errorOf(service->downloadRecordedFile(camera, 1));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 206);
}

// The reply is made when the case runs: several megabytes per case, which every start of the test program
// would otherwise copy while registering the cases.
struct ThumbnailCase {
    const char* name;
    ScriptedReply (*reply)();
    std::optional<std::size_t> expectedSize; // none: the expected failure
    // Read only when expectedSize is empty; every oversize case relies on the networkError
    // default.
    nvr::NVRError::Kind expectedKind = nvr::NVRError::Kind::networkError;
};

// Each case builds its own service inside the test body, after scripting the route.
class EventThumbnail : public testing::TestWithParam<ThumbnailCase>, public ServiceFixture {};

TEST_P(EventThumbnail, HoldsTheCapToTheByte) {
    const auto& c = GetParam();
    // c.reply() builds the possibly multi-megabyte body only at this point.
    recorder.on("GET", "/vtnvr/eventthumbnail/9", c.reply());
    auto service = makeService(CredentialMode::token);
    if (c.expectedSize) {
        EXPECT_EQ(run(service->getEventThumbnail(pack(1, 9))).size(), *c.expectedSize);
    } else {
        auto error = errorOf(service->getEventThumbnail(pack(1, 9)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.expectedKind) << error->debugDescription();
    }
}

ScriptedReply bytesReply(std::size_t size) {
    return ScriptedReply::text(200, std::string(size, 'j'), "image/jpeg");
}

// A 200 reply that carries no bytes but declares length bytes, so the cap can be tripped by the
// announcement alone.
ScriptedReply announcing(std::uint64_t length) {
    auto reply = ScriptedReply::text(200, "", "image/jpeg");
    reply.declaredLength = length;
    return reply;
}

// Chunked framing, so no length is announced up front; the two sizes are handed to
// ScriptedReply::chunked.
ScriptedReply chunkedBytes(std::size_t size) {
    return ScriptedReply::chunked(std::string(size, 'j'), {1'000'000, 3'000'000});
}

// A 204 with framing set to none, which the NoContent case expects to fail as serverError.
ScriptedReply noContent() {
    auto reply = ScriptedReply::text(204, "", "image/jpeg");
    reply.framing = ScriptedReply::Framing::none;
    return reply;
}

// Cases are named by their name field. A body of 5'242'880 bytes passes, and one byte more fails
// whether it is sent with a length, sent chunked or only announced. An empty 200 body yields zero
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Caps, EventThumbnail,
    testing::Values(ThumbnailCase{"ExactlyTheCap", [] { return bytesReply(5'242'880); }, 5'242'880},
                    ThumbnailCase{"OneByteOver", [] { return bytesReply(5'242'881); }, std::nullopt},
                    ThumbnailCase{"OneByteOverUnannounced", [] { return chunkedBytes(5'242'881); }, std::nullopt},
                    ThumbnailCase{"AnnouncedOver", [] { return announcing(5'242'881); }, std::nullopt},
                    ThumbnailCase{"EmptyBody", [] { return bytesReply(0); }, 0},
                    ThumbnailCase{"NoContent", noContent, std::nullopt, nvr::NVRError::Kind::serverError}),
    [](const auto& info) { return info.param.name; });

} // namespace
