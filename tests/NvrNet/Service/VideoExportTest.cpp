// The streamed video export against the scripted recorder: reply heads, bodies arriving in pieces, a stalled
// body whose reader is cancelled, and the arguments that must never reach the wire.

#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "ServiceFixture.hpp"
#include "support/LogLinesSince.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using nvr::NVRError;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Bytes = std::vector<std::uint8_t>;

// The test only shows how this id's two packed parts are used. The request path below ends in the
// 5, and packing 2 with 5 instead is refused as another recorder's camera in the argument test.
const std::int64_t kCamera = nvr::GlobalID::pack(1, 5);
// Every test scripts its reply on GET at this path, and later reads the requests that reached it
// from here.
const char* const kExportPath = "/vtnvr/video/export/5";

platform::Date exportStart() {
    // Dereferencing the parser's optional assumes this literal always parses. The same text comes
    // back unchanged as the start value in the first test's query.
    return *nvr::FlexibleISO8601DateParser().parse("2024-05-01T10:00:00.000Z");
}

ScriptedReply videoReply(std::string body, std::string contentType = "video/mp4") {
    // The default type begins with "video/", so the reply passes the export's type check. The
    // rejection cases pass their own type to make it fail.
    return ScriptedReply::text(200, std::move(body), std::move(contentType));
}

// The warnings logged since `since` that start with `start`.
std::size_t warningCount(const testing_support::LogLinesSince& since, const std::string& start) {
    // Only the lines logged after the snapshot in `since` are counted, so warnings from earlier
    // steps or earlier cases are left out.
    auto lines = since.added();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        // A line counts only if it is a warning ("[W] ") and contains " streamExportVideo "
        // followed by `start`. With an empty `start`, every export warning counts.
        return line.starts_with("[W] ") && line.find(" streamExportVideo " + start) != std::string::npos;
    }));
}

// Each test builds the fixture as a local object, so a case loop can make a fresh recorder and
// service on each pass.
class VideoExport : public ServiceFixture {
public:
    // The body reader of an export holds extra references to this pointer. `waitUntilReaderEnded`
    // watches its use count fall back to this one reference.
    std::shared_ptr<nvr::OldHttpService> service = makeService(CredentialMode::basic);

    nvr::ExportedVideoStream open(double duration = 60, std::optional<std::int64_t> tl = std::nullopt,
                                  std::optional<std::int64_t> tz = std::nullopt,
                                  std::optional<std::int64_t> fps = std::nullopt,
                                  std::optional<std::int64_t> maxSize = std::nullopt) {
        // The optional arguments are passed straight through, so a nullopt here means that
        // parameter is left off the query. An example is fps, which no test sets.
        return run(service->streamExportVideo(kCamera, exportStart(), duration, tl, tz, fps, maxSize));
    }

    std::vector<Bytes> readAll(nvr::ExportedVideoStream& exported) {
        std::vector<Bytes> chunks;
        // The loop stops at the first empty optional from next(). Each non-empty chunk is kept in
        // arrival order.
        while (auto chunk = run(exported.stream.next())) {
            chunks.push_back(std::move(*chunk));
        }
        return chunks;
    }

    void waitUntilReaderEnded() {
        // The loop polls with yield for up to 60 s. ASSERT_LT inside a void helper returns only
        // from this helper, but it still marks the test as failed.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (service.use_count() > 1) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the body reader did not end";
            std::this_thread::yield();
        }
    }
};

// Chunk boundaries depend on timing, so the tests compare the concatenated text instead of the
// individual pieces.
std::string joined(const std::vector<Bytes>& chunks) {
    std::string text;
    for (const auto& chunk : chunks) {
        text.append(chunk.begin(), chunk.end());
    }
    return text;
}

TEST(VideoExportTest, ASlowBodyArrivesInOrderWithTheAnnouncedSizeAndTheQueryInNameOrder) {
    VideoExport test;
    auto reply = videoReply("aaaabbbbcccc");
    // This is the length of the status line and headers: all raw bytes minus the body.
    const auto head = reply.rawBytes().size() - reply.body.size();
    // The writes split at the end of the head and then every 4 body bytes, so the head, "aaaa",
    // "bbbb" and "cccc" each go out separately.
    reply.writeSplits = {head, head + 4, head + 8};
    // The 30 ms gap makes each piece arrive in its own read, so the stream really is fed in parts.
    reply.delayBetweenWrites = 30ms;
    test.recorder.on("GET", kExportPath, reply);
    // Offline does not stop an export, and the export does not touch the reachability.
    test.run(test.service->markOffline());

    // Duration 59.9 reaches the wire as "59", and fps is absent, so no fps key appears in the
    // query checked below.
    auto exported = test.open(59.9, 5, 3, std::nullopt, 1000000);
    // The 12 comes from the reply's announced length, which is the 12-byte body, and is known
    // before any body is read.
    EXPECT_EQ(exported.expectedBytes, 12);
    EXPECT_EQ(joined(test.readAll(exported)), "aaaabbbbcccc");

    auto requests = test.recorder.requests("GET", kExportPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query,
              (std::vector<std::pair<std::string, std::string>>{{"duration", "59"},
                                                                {"maxsize", "1000000"},
                                                                {"start", "2024-05-01T10:00:00.000Z"},
                                                                {"tl", "5"},
                                                                {"tz", "3"}}));
    EXPECT_EQ(requests[0].header("Authorization"), "Basic YWRtaW46c2VjcmV0");
    // The export leaves the reachability alone: it is still offline after a successful export.
    EXPECT_EQ(test.run(test.service->reachability()).kind(), nvr::ReachabilityState::Kind::offline);
}

TEST(VideoExportTest, AChunkedBodyAnnouncesNoSizeAndStillStreamsWhole) {
    VideoExport test;
    // The 3000 bytes are sent with chunked framing, so the head carries no length.
    auto reply = ScriptedReply::chunked(std::string(3000, 'v'), {1000, 1000});
    reply.headers.emplace_back("Content-Type", "video/x-matroska");
    reply.delayBetweenWrites = 10ms;
    test.recorder.on("GET", kExportPath, reply);
    auto exported = test.open();
    // Without an announced length, expectedBytes stays empty, but the whole body is still
    // delivered.
    EXPECT_FALSE(exported.expectedBytes);
    EXPECT_EQ(joined(test.readAll(exported)), std::string(3000, 'v'));
}

TEST(VideoExportTest, StatusesAndContentTypesThatAreNoVideoFailWithTheirErrorAfterOneWarning) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        NVRError expected;
    };
    // This reply has an empty Content-Type, so it is rejected the same way as a non-video type.
    ScriptedReply noType = ScriptedReply::text(200, "mp4?", "");
    // 401 and 403 map to accessDenied. Every other status outside success keeps its number in
    // serverError, 304 included. A 200 whose type does not start with lowercase "video/" becomes
    // cameraNotFound for the camera's 5.
    const std::vector<Case> cases = {
        {"401", ScriptedReply::text(401, ""), NVRError::accessDenied()},
        {"403", ScriptedReply::text(403, R"({"message":"no"})", "application/json"), NVRError::accessDenied()},
        {"404", ScriptedReply::text(404, ""), NVRError::serverError(404)},
        {"503", ScriptedReply::text(503, ""), NVRError::serverError(503)},
        {"304 is no success", ScriptedReply::text(304, ""), NVRError::serverError(304)},
        {"text/html", videoReply("<html>", "text/html"), NVRError::cameraNotFound(5)},
        {"a JSON error body", videoReply("{}", "application/json"), NVRError::cameraNotFound(5)},
        {"Video/ in capitals", videoReply("x", "Video/mp4"), NVRError::cameraNotFound(5)},
        {"no Content-Type", noType, NVRError::cameraNotFound(5)},
    };
    for (const auto& c : cases) {
        VideoExport test;
        test.recorder.on("GET", kExportPath, c.reply);
        // The snapshot is taken after scripting and before the call, so only warnings from this
        // export are counted.
        testing_support::LogLinesSince since;
        auto error = test.errorOf(test.service->streamExportVideo(kCamera, exportStart(), 10, std::nullopt,
                                                                  std::nullopt, std::nullopt, std::nullopt));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->debugDescription(), c.expected.debugDescription()) << c.name;
        // Each rejection logs exactly one warning, and that warning carries the error's own
        // description.
        EXPECT_EQ(warningCount(since, "streamExportVideo NVRError: " + c.expected.debugDescription()), 1u) << c.name;
        // Outside the guard: nothing is counted toward offline.
        EXPECT_NE(test.run(test.service->reachability()).kind(), nvr::ReachabilityState::Kind::offline) << c.name;
    }
}

TEST(VideoExportTest, ATransportFailureIsLoggedAndMapped) {
    VideoExport test;
    testing_support::LogLinesSince since;
    // The recorder drops the connection instead of replying, so no HTTP status ever arrives.
    test.recorder.on("GET", kExportPath, ScriptedReply::drop());
    auto error = test.errorOf(test.service->streamExportVideo(kCamera, exportStart(), 10, std::nullopt, std::nullopt,
                                                              std::nullopt, std::nullopt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), NVRError::Kind::networkError);
    // The test requires at least one transport warning; it does not require exactly one.
    EXPECT_GE(warningCount(since, "streamExportVideo transport error: "), 1u);
}

TEST(VideoExportTest, CancellingTheReaderAbortsTheRequestAndLogsOneWarning) {
    VideoExport test;
    auto reply = videoReply(std::string(1000, 'x'));
    const auto head = reply.rawBytes().size() - reply.body.size();
    // The recorder sends the head and the first 10 body bytes, then stalls. This leaves the body
    // stream open with nothing more to read.
    reply.stallAfterBytes = head + 10;
    test.recorder.on("GET", kExportPath, reply);
    testing_support::LogLinesSince since;

    auto exported = test.open();
    // The announced length of 1000 is reported even though only 10 body bytes will ever arrive.
    EXPECT_EQ(exported.expectedBytes, 1000);
    auto first = test.run(exported.stream.next());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 10u);

    std::promise<std::exception_ptr> ended;
    // The second next() runs on the executor, so it can be cancelled while it waits on the stalled
    // body.
    auto reader = platform::spawn(test.group.executor(), exported.stream.next(),
                                  [&ended](std::exception_ptr error) { ended.set_value(error); });
    reader.cancel();
    // A non-null exception_ptr shows that cancellation ends the read with an error instead of an
    // empty chunk.
    EXPECT_TRUE(ended.get_future().get());
    // The recorder sees the connection closed, so cancelling the reader also aborts the HTTP
    // request.
    ASSERT_TRUE(test.recorder.server().waitForClosedConnections(1));
    // Warnings are counted only after the reader has released the service, so its single warning
    // has already been logged.
    test.waitUntilReaderEnded();
    EXPECT_EQ(warningCount(since, "streamExportVideo body stream error: "), 1u);
}

// Shut down, the service sends no export and makes no new client for one: it refuses exactly as its guarded
// operations then do, with notConnected while it tracks reachability, else with the shut-down client's failure.
TEST(VideoExportTest, AfterShutdownAnExportIsRefusedAsAGuardedOperationIsWithoutARequest) {
    for (auto mode : {CredentialMode::basic, CredentialMode::token}) {
        SCOPED_TRACE(service_testing::modeName(mode));
        VideoExport test;
        test.recorder.on("GET", kExportPath, videoReply("v"));
        // This service shares the fixture's recorder but uses the credential mode of this pass.
        // The fixture's own service stays running.
        auto service = test.makeService(mode);
        auto exportVideo = [&] {
            return service->streamExportVideo(kCamera, exportStart(), 10, std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt);
        };
        // The pool holds a client by now, which the shutdown closes and takes out.
        auto before = test.run(exportVideo());
        EXPECT_EQ(joined(test.readAll(before)), "v");
        test.run(service->shutdown());

        testing_support::LogLinesSince since;
        auto refused = test.errorOf(exportVideo());
        auto guarded = test.errorOf(service->listUsers());
        ASSERT_TRUE(refused && guarded);
        // In basic mode the refusal is notConnected; in token mode it is the shut-down client's
        // networkError.
        EXPECT_EQ(refused->kind(),
                  mode == CredentialMode::basic ? NVRError::Kind::notConnected : NVRError::Kind::networkError);
        EXPECT_EQ(refused->debugDescription(), guarded->debugDescription());
        // The empty prefix matches every export warning, so the refusal logs nothing at all.
        EXPECT_EQ(warningCount(since, ""), 0u);
        // An export of a running service comes after anything the refused one could have sent.
        auto after = test.open();
        EXPECT_EQ(joined(test.readAll(after)), "v");
        // Only the export before the shutdown and the one after it reached the recorder; the
        // refused export sent nothing.
        EXPECT_EQ(test.recorder.requestCount(), 2u);
    }
}

TEST(VideoExportTest, ArgumentsWithoutAWireFormFailBeforeAnyRequest) {
    struct Case {
        const char* name;
        double duration;
        std::optional<std::int64_t> scheduleId;
        // By default a case uses the fixture's camera and expects invalidURL; only the last case
        // overrides both.
        std::int64_t camera = kCamera;
        NVRError::Kind kind = NVRError::Kind::invalidURL;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {"NaN", std::nan(""), std::nullopt},
        {"infinity", inf, std::nullopt},
        {"minus infinity", -inf, std::nullopt},
        {"2^63 seconds", 9223372036854775808.0, std::nullopt},
        {"below -2^63 seconds", -9.3e18, std::nullopt},
        {"a schedule beyond 32 bits", 10, std::int64_t{2147483648}},
        {"a schedule below 32 bits", 10, std::int64_t{-2147483649}},
        {"a camera of another recorder", 10, std::nullopt, nvr::GlobalID::pack(2, 5),
         NVRError::Kind::operationNotAllowed},
    };
    VideoExport test;
    for (const auto& c : cases) {
        // The scheduleId field goes in the fifth argument, the one `open` passes as tz.
        auto error = test.errorOf(test.service->streamExportVideo(c.camera, exportStart(), c.duration, std::nullopt,
                                                                  c.scheduleId, std::nullopt, std::nullopt));
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name;
    }
    // A single fixture serves every case, so a count of zero shows that no case sent a request.
    EXPECT_EQ(test.recorder.requestCount(), 0u);
}

} // namespace
