/*
 * Runs OldHttpService's camera export, Daily Export, cloud archive listings and driver detection
 * against the scripted fake recorder. Each test checks the exact target, body and headers the
 * service sends, and how each reply is decoded or turned into an NVRError kind. Replies registered
 * for one route are used in order across repeated calls, so a single route can script success,
 * then emptiness, then a malformed record. Several tests also check that refused input never
 * reaches the recorder, and how failures move the service's reachability.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "NvrAPI/DriverDetectorState.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "ServiceFixture.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using nvr::NVRError;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using platform::Date;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

class ExportArchiveDetectionTest : public ::testing::Test, public ServiceFixture {
protected:
    // Each test gets a fresh service with basic credentials, pointed at that test's recorder.
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

// ---- Camera export ----

TEST_F(ExportArchiveDetectionTest, ExportAsksForCredentialsAndKeepsTheRecordsOrder) {
    // Three replies for three calls in order: a two-record list, an empty list, and a record the
    // export decodes with decodingError.
    recorder.on("GET", "/vtnvr/devices",
                {FakeRecorder::json(200, R"([{"Id":"7","UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"Door",)"
                                         R"("Address":"10.0.0.9","DeviceType":"Generic.MJPEG","UserName":"cam",)"
                                         R"("Password":"pw"},{"UUID":"11111111-2222-3333-4444-555555555555",)"
                                         R"("Name":"Gate","Address":"10.0.0.3","DeviceType":"Generic.MJPEG"}])"),
                 FakeRecorder::json(200, "[]"),
                 FakeRecorder::json(200, R"([{"UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"D",)"
                                         R"("Address":"a","DeviceType":"x","Port":8080}])")});
    auto cameras = run(service->exportCamerasWithCredentials());
    ASSERT_EQ(cameras.size(), 2u);
    // The recorder's string Id "7" becomes the packed id pack(1, 7). The second record has no
    // Password, so its password decodes as an empty string.
    EXPECT_EQ(cameras[0].id, pack(1, 7));
    EXPECT_EQ(cameras[0].username, "cam");
    EXPECT_EQ(cameras[0].password, "pw");
    EXPECT_EQ(cameras[1].name, "Gate");
    EXPECT_EQ(cameras[1].password, "");
    auto request = recorder.requests().at(0);
    // Credentials are requested only through the include_credentials=1 query, on a GET with no
    // body.
    EXPECT_EQ(request.rawTarget, "/vtnvr/devices?include_credentials=1");
    EXPECT_TRUE(request.body.empty());

    EXPECT_TRUE(run(service->exportCamerasWithCredentials()).empty());
    EXPECT_EQ(errorOf(service->exportCamerasWithCredentials())->kind(), Kind::decodingError);
}

// ---- Daily export ----

TEST_F(ExportArchiveDetectionTest, DailyExportSendsRecorderChannelNumbers) {
    recorder.on("GET", "/vtnvr/autoexport/history", FakeRecorder::json(200, "[]"));
    recorder.on("POST", "/vtnvr/autoexport/run", FakeRecorder::operationStatus("true"));
    recorder.on("DELETE", "/vtnvr/autoexport/history/12", FakeRecorder::operationStatus("true"));
    recorder.on("PUT", "/vtnvr/system/autoExport", FakeRecorder::operationStatus("true"));

    // Channel filters send only the remote part of a packed id. pack(1, 5) gives channelId=5,
    // pack(1, -1) passes -1 through unchanged, and no camera sends no query at all.
    EXPECT_TRUE(run(service->autoExportHistory(std::nullopt)).empty());
    run(service->autoExportHistory(pack(1, 5)));
    run(service->autoExportHistory(pack(1, -1)));
    run(service->runAutoExportNow(pack(1, -1)));
    run(service->deleteAutoExportHistory(12));
    run(service->setAutoExportDestPath(" /Volumes/Export "));

    auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].rawTarget, "/vtnvr/autoexport/history");
    EXPECT_EQ(requests[1].rawTarget, "/vtnvr/autoexport/history?channelId=5");
    EXPECT_EQ(requests[2].rawTarget, "/vtnvr/autoexport/history?channelId=-1");
    // runAutoExportNow sends the camera id as a JSON string. The POST to the history entry sends
    // an empty JSON object as application/json, and the destination path is sent with its blanks
    // kept.
    EXPECT_EQ(requests[3].body, R"({"cameraId":"-1"})");
    EXPECT_EQ(requests[4].body, "{}");
    EXPECT_EQ(requests[4].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[5].body, R"({"destPath":" /Volumes/Export "})");

    // A camera of another NVR is refused before any traffic.
    EXPECT_EQ(errorOf(service->runAutoExportNow(pack(2, 5)))->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(errorOf(service->autoExportHistory(pack(2, 5)))->kind(), Kind::operationNotAllowed);
    // Still six requests, which shows the two refusals produced no traffic.
    EXPECT_EQ(recorder.requestCount(), 6u);
}

TEST_F(ExportArchiveDetectionTest, DailyExportRefusalsKeepTheirPrefixWithItsBlank) {
    // Two replies in order: the first refusal carries "busy", the second carries no message.
    recorder.on("POST", "/vtnvr/autoexport/run",
                {FakeRecorder::operationStatus("false", "busy"), FakeRecorder::operationStatus("false")});
    recorder.on("DELETE", "/vtnvr/autoexport/history/3", FakeRecorder::json(200, R"({"success":"no","message":null})"));
    recorder.on("PUT", "/vtnvr/system/autoExport", FakeRecorder::operationStatus("false", "read-only"));
    recorder.on("GET", "/vtnvr/autoexport/status", FakeRecorder::json(200, "[]"));
    EXPECT_EQ(errorOf(service->runAutoExportNow(pack(1, 1)))->text(), "Could not start Daily Export: busy");
    // Each refusal text is the operation's prefix, then ": ", then the recorder's message. A
    // missing or null message leaves the prefix ending in ": ".
    EXPECT_EQ(errorOf(service->runAutoExportNow(pack(1, 1)))->text(), "Could not start Daily Export: ");
    EXPECT_EQ(errorOf(service->deleteAutoExportHistory(3))->text(), "Could not delete Daily Export history entry: ");
    EXPECT_EQ(errorOf(service->setAutoExportDestPath("/x"))->text(),
              "Could not set Daily Export destination: read-only");
    // The status endpoint returning an empty array is a decoding error, not an empty status.
    EXPECT_EQ(errorOf(service->autoExportStatus())->kind(), Kind::decodingError);
}

// ---- Cloud archive ----

TEST_F(ExportArchiveDetectionTest, CloudListingsSendStartThenEndInTruncatedMilliseconds) {
    recorder.on("GET", "/vtnvr/cloudflare/segments/CAM-1",
                FakeRecorder::json(200, R"([{"objectKey":"k","cameraID":"CAM-1","startTime":1500,"endTime":-2,)"
                                        R"("sizeBytes":9,"extra":[1]}])"));
    recorder.on("GET", "/vtnvr/cloudflare/events/CAM-1",
                FakeRecorder::json(200, R"([{"objectKey":"e","cameraID":"CAM-1","startTime":0,"endTime":1,)"
                                        R"("sizeBytes":0},{"objectKey":"f","cameraID":"C","startTime":0,)"
                                        R"("endTime":1,"sizeBytes":0,"detectionType":"person","thumbKey":"t"}])"));
    // Query times are whole milliseconds, truncated toward zero: 2 s gives 2000, 3.5 s gives 3500,
    // and both 0.0009 s and -0.0009 s give 0. Reply times are milliseconds too, so 1500 becomes
    // 1.5 s and -2 becomes -0.002 s. Unknown fields such as "extra" are ignored.
    auto segments = run(service->listCloudflareSegments("CAM-1", Date::fromUnix(2), Date::fromUnix(3.5)));
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_NEAR(segments[0].startTime.timeIntervalSince1970(), 1.5, 1e-6);
    EXPECT_NEAR(segments[0].endTime.timeIntervalSince1970(), -0.002, 1e-6);
    EXPECT_EQ(segments[0].sizeBytes, 9);
    auto events = run(service->listCloudflareEvents("CAM-1", Date::fromUnix(0.0009), Date::fromUnix(-0.0009)));
    ASSERT_EQ(events.size(), 2u);
    // A record without detectionType decodes it as empty. "thumbKey" maps to thumbnailKey.
    EXPECT_FALSE(events[0].detectionType);
    EXPECT_EQ(events[1].detectionType, "person");
    EXPECT_EQ(events[1].thumbnailKey, "t");

    auto requests = recorder.requests();
    EXPECT_EQ(requests[0].rawTarget, "/vtnvr/cloudflare/segments/CAM-1?start=2000&end=3500");
    EXPECT_EQ(requests[1].rawTarget, "/vtnvr/cloudflare/events/CAM-1?start=0&end=0");
}

TEST_F(ExportArchiveDetectionTest, CloudListingsRefuseUnrepresentableDatesAndStrictlyDecode) {
    // NaN, both infinities, and ±9.3e15 s (9.3e18 ms, beyond the 64-bit integer range) are refused
    // as invalidURL before any request is made, so reachability stays unknown.
    for (double seconds : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 9.3e15, -9.3e15}) {
        auto error = errorOf(service->listCloudflareSegments("C", Date::fromUnix(0), Date::fromUnix(seconds)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::invalidURL) << seconds;
    }
    EXPECT_EQ(recorder.requestCount(), 0u);
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::unknown);

    // Decoding is strict: a string where a number belongs, a missing sizeBytes, or an object
    // instead of an array each gives decodingError.
    for (const char* body : {R"([{"objectKey":"e","cameraID":"C","startTime":"0","endTime":1,"sizeBytes":0}])",
                             R"([{"objectKey":"e","cameraID":"C","startTime":0,"endTime":1}])", "{}"}) {
        recorder.on("GET", "/vtnvr/cloudflare/events/C", FakeRecorder::json(200, body));
        EXPECT_EQ(errorOf(service->listCloudflareEvents("C", Date::fromUnix(0), Date::fromUnix(1)))->kind(),
                  Kind::decodingError)
            << body;
    }
}

// ---- Driver detection ----

TEST_F(ExportArchiveDetectionTest, StartingADetectionNeedsATrueSuccessAndAStrictNumber) {
    struct Case {
        std::string reply;
        std::optional<std::int64_t> id;
    };
    // "success" is matched without regard to case. The id must be a plain decimal string, sign
    // allowed: "7" and "-3" pass, while "", "seven" and " 7" fail, as does success "false". Every
    // failure carries the same text.
    const std::vector<Case> cases = {
        {R"({"success":"TRUE","id":"7"})", 7},   {R"({"success":"true","id":"-3"})", -3},
        {R"({"success":"true","id":""})", {}},   {R"({"success":"true","id":"seven"})", {}},
        {R"({"success":"true","id":" 7"})", {}}, {R"({"success":"false","id":"7"})", {}},
    };
    for (const auto& c : cases) {
        recorder.on("POST", "/vtnvr/cameratypes/detect/", FakeRecorder::json(200, c.reply));
        if (c.id) {
            EXPECT_EQ(run(service->startDriverDetection("10.0.0.5", std::nullopt, std::nullopt)), *c.id);
        } else {
            auto error = errorOf(service->startDriverDetection("10.0.0.5", "u", "p"));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::operationNotAllowed) << c.reply;
            EXPECT_EQ(error->text(), "Failed to initialize driver detection on the server.");
        }
    }
    // The first case sent no credentials, so its body holds only Address. The third case (index 2)
    // is the first to pass "u" and "p", and its body adds UserName and Password.
    EXPECT_EQ(recorder.requests().at(0).body, R"({"Address":"10.0.0.5"})");
    EXPECT_EQ(recorder.requests().at(0).header("Content-Type"), "application/json");
    EXPECT_EQ(*recorder.requests().at(2).json, boost::json::parse(R"({"Address":"10.0.0.5","UserName":"u",)"
                                                                  R"("Password":"p"})"));
    recorder.on("POST", "/vtnvr/cameratypes/detect/", FakeRecorder::json(200, R"({"success":"true"})"));
    // A true success with no id is a decoding error, unlike the operationNotAllowed of a bad id.
    EXPECT_EQ(errorOf(service->startDriverDetection("a", {}, {}))->kind(), Kind::decodingError);
}

TEST_F(ExportArchiveDetectionTest, StateAndDelete) {
    recorder.on("GET", "/vtnvr/cameratypes/detect/12",
                FakeRecorder::json(200, R"({"current":"2","max":"4","completed":"false"})"));
    recorder.on("DELETE", "/vtnvr/cameratypes/detect/12",
                {FakeRecorder::json(200, "whatever"), FakeRecorder::json(404, "")});
    // The state's fields arrive as strings and decode to numbers: "2" becomes current 2.
    EXPECT_EQ(run(service->driverDetectionState(12)).current, 2);
    // Any 200 accepts the deletion, whatever its body. The scripted 404 that follows becomes
    // serverError carrying the status.
    run(service->deleteDriverDetection(12));
    auto error = errorOf(service->deleteDriverDetection(12));
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(error->status(), 404);
    auto deletion = recorder.requests("DELETE", "/vtnvr/cameratypes/detect/12").at(0);
    EXPECT_TRUE(deletion.body.empty());
}

TEST_F(ExportArchiveDetectionTest, ThePictureIsExactlyA200WithinTenMebibytes) {
    const std::string path = "/vtnvr/cameratypes/detect/12";
    recorder.on("GET", path, FakeRecorder::json(200, "\xFF\xD8jpeg"));
    // The reply body is returned byte for byte, including non-text bytes, whatever the reply's
    // Content-Type.
    EXPECT_EQ(run(service->driverDetectionImage(12, 3)), (std::vector<std::uint8_t>{0xFF, 0xD8, 'j', 'p', 'e', 'g'}));
    auto request = recorder.requests().at(0);
    // The request carries the image index as ?image=3 and sends Basic credentials, but no Accept
    // or Content-Type header.
    EXPECT_EQ(request.rawTarget, path + "?image=3");
    EXPECT_EQ(request.header("Authorization"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_FALSE(request.header("Accept"));
    EXPECT_FALSE(request.header("Content-Type"));

    for (int status : {204, 401, 404}) {
        // Only a 200 yields a picture. 204, 401 and 404 each become serverError carrying their
        // status.
        recorder.on("GET", path, ScriptedReply{.status = status, .body = "x"});
        auto error = errorOf(service->driverDetectionImage(12, 3));
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), status);
    }
    // A 401 here is a server failure: three of them in a row took the service offline.
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::offline);
}

TEST_F(ExportArchiveDetectionTest, ThePictureLimitHoldsForDeclaredAndChunkedBodies) {
    const std::string path = "/vtnvr/cameratypes/detect/1";
    const std::size_t limit = OldHttpService::driverImageMaxBytes;
    // Four replies: exactly the limit with a declared length; a declared length one over the
    // limit; a chunked body over the limit; and the limit split into chunks of 1 and limit - 1.
    ScriptedReply exact{.body = std::string(limit, 'a')};
    ScriptedReply declaredOver{.body = "x"};
    declaredOver.declaredLength = limit + 1;
    ScriptedReply chunkedOver{.body = std::string(limit + 1, 'b'), .framing = ScriptedReply::Framing::chunked};
    chunkedOver.chunkSizes = {limit / 2, limit / 2};
    ScriptedReply chunkedExact{.body = std::string(limit, 'c'), .framing = ScriptedReply::Framing::chunked};
    chunkedExact.chunkSizes = {1, limit - 1};

    // Four pictures of the full size: the deadline for each is a minute here rather than the shipped 5 s, so that
    // only the size decides the outcome, however slow the build or busy the machine.
    auto settings = service_testing::settingsFor(CredentialMode::basic, recorder.port());
    settings.driverImageTimeout = std::chrono::minutes(1);
    service = makeService(std::move(settings));

    // The replies are used in this order, so the two full-size bodies come first and succeed, and
    // the two over-limit bodies follow.
    recorder.on("GET", path, {exact, chunkedExact, declaredOver, chunkedOver});
    EXPECT_EQ(run(service->driverDetectionImage(1, 1)).size(), limit);
    EXPECT_EQ(run(service->driverDetectionImage(1, 1)).size(), limit);
    for (int i = 0; i < 2; ++i) {
        auto error = errorOf(service->driverDetectionImage(1, 1));
        ASSERT_TRUE(error);
        // Both the declared and the chunked overrun end as networkError.
        EXPECT_EQ(error->kind(), Kind::networkError) << error->debugDescription();
    }
}

} // namespace
