/*
 * Tests the storage-daemon operations of OldHttpService against a FakeRecorder, checking targets,
 * headers and bodies on the wire and how each reply maps to an NVRError kind. Several tests also
 * check how results feed reachability: failures of the /v1 daemon routes never count toward going
 * offline and are sent even while offline, while the /vtnvr routes count failed attempts and are
 * refused offline. Most tests use a basic-mode service built per test by the fixture. The last
 * test runs a token-daemon service over HTTPS with a self-signed certificate.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "ServiceFixture.hpp"
#include "support/TestCertificates.hpp"

#include <boost/json/parse.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using nvr::NVRError;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

// A status reply with one disk; the tests check only its version and its disk list.
const char* const kStatusJson =
    R"({"version":"2.1","status":"running","disks":[{"id":"d1","label":"Main","mountPath":"/mnt/a",)"
    R"("capacityBytes":1000,"freeBytes":400,"isEnabled":true,"isAvailable":true}],"totalStoredBytes":600})";
// A summary reply whose segmentCount is 3.
const char* const kSummaryJson = R"({"cameraUUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","segmentCount":3,)"
                                 R"("eventCount":2,"totalStoredBytes":99,"oldestMs":1,"newestMs":5,"lastUploadAt":7})";

// The recorder closes the connection instead of answering, which the service reports as
// networkError.
ScriptedReply dropped() {
    ScriptedReply reply;
    reply.action = ScriptedReply::Action::dropConnection;
    return reply;
}

// Header names other than the transport's own.
std::vector<std::string> ownHeaderNames(const testing_support::RecorderRequest& request) {
    std::vector<std::string> names;
    for (const auto& name : request.headerNames()) {
        // The transport adds these three itself, so the lists the tests expect hold only what the
        // service chose, in the order sent.
        if (name != "Host" && name != "Content-Length" && name != "Connection") {
            names.push_back(name);
        }
    }
    return names;
}

// Created per test in basic mode; none of the fixture's routes are scripted until a test adds
// them.
class StorageDaemonTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);

    // The ASSERT only returns from this helper; callers go on regardless.
    void goOffline() {
        run(service->markOffline());
        ASSERT_FALSE(run(service->reachability()).isOnline());
    }
};

// A GET to the daemon carries only Authorization and Accept, and the reply's nested disk list is
// decoded.
TEST_F(StorageDaemonTest, GetStatusGoesToTheServerRootWithOnlyAuthorizationAndAccept) {
    recorder.on("GET", "/v1/status", FakeRecorder::json(200, kStatusJson));
    auto status = run(service->getStatus());
    EXPECT_EQ(status.version, "2.1");
    ASSERT_TRUE(status.disks);
    EXPECT_EQ(status.disks->at(0).id, "d1");

    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.rawTarget, "/v1/status");
    EXPECT_EQ(ownHeaderNames(request), (std::vector<std::string>{"Authorization", "Accept"}));
    // Basic scheme, because the fixture service runs in basic mode with a username and password.
    EXPECT_EQ(request.header("Authorization"), "Basic YWRtaW46c2VjcmV0");
    EXPECT_EQ(request.header("Accept"), "application/json");
}

// Offline, the daemon routes are still sent, and neither their 401s nor their successes change
// reachability.
TEST_F(StorageDaemonTest, TheDaemonRoutesAreSentWhileOfflineAndNeverCount) {
    goOffline();
    const auto offline = run(service->reachability());
    recorder.on("GET", "/v1/status", FakeRecorder::json(401, R"({"message":"who are you"})"));
    // Five 401s in a row would be enough strikes on a counted route; here they leave the state as
    // it was.
    for (int i = 0; i < 5; ++i) {
        auto error = errorOf(service->getStatus());
        ASSERT_TRUE(error);
        // The body is never read: the refusal text stays unseen.
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), 401);
    }
    recorder.on("GET", "/v1/cameras/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9/summary",
                FakeRecorder::json(200, kSummaryJson));
    EXPECT_EQ(run(service->getCameraSummary("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")).segmentCount, 3);
    recorder.on("PUT", "/v1/system/remote-access",
                ScriptedReply{.status = 204, .framing = ScriptedReply::Framing::none});
    run(service->setRemoteAccess(true));
    // 7 = five status requests, one summary and one remote-access change.
    EXPECT_EQ(recorder.requestCount(), 7u);
    EXPECT_EQ(run(service->reachability()), offline);
    // A guarded operation is still refused: the successes above did not bring the service back.
    EXPECT_EQ(errorOf(service->listAvailableVolumes())->kind(), Kind::notConnected);
    // Still 7: the guarded operation was refused before anything was sent.
    EXPECT_EQ(recorder.requestCount(), 7u);
}

TEST_F(StorageDaemonTest, FailuresOfTheDaemonRoutesLeaveTheFailureCountAlone) {
    // Two counted strikes, then daemon failures, then one more strike: the third strike takes it offline.
    recorder.on("GET", "/vtnvr/storage/available", FakeRecorder::json(503, ""));
    recorder.on("GET", "/v1/status", dropped());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errorOf(service->listAvailableVolumes())->kind(), Kind::serverError);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(errorOf(service->getStatus())->kind(), Kind::networkError);
    }
    // Two strikes so far; the five dropped daemon requests added none.
    EXPECT_FALSE(run(service->reachability()).kind() == ReachabilityState::Kind::offline);
    // Only this third counted strike makes the service offline.
    errorOf(service->listAvailableVolumes());
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::offline);
}

TEST_F(StorageDaemonTest, DaemonRequestsMapTheirOwnFailures) {
    struct Case {
        ScriptedReply reply;
        Kind kind;
        std::optional<std::int64_t> status;
    };
    ScriptedReply oversized = FakeRecorder::json(200, "{}");
    // Only the announced length is over the cap; the body actually sent is just "{}".
    oversized.declaredLength = nvr::HTTPJSONClient::maxBodyBytes + 1;
    // A 302 is not followed but reported as a server error, and a version given as a number fails
    // decoding. Status is set only when the failure came from the HTTP status code.
    const std::vector<Case> cases = {
        {FakeRecorder::json(403, R"({"message":"no"})"), Kind::serverError, 403},
        {FakeRecorder::json(500, R"({"message":"disk full"})"), Kind::serverError, 500},
        {FakeRecorder::json(302, ""), Kind::serverError, 302},
        {FakeRecorder::json(200, "not json"), Kind::decodingError, std::nullopt},
        {FakeRecorder::json(200, R"({"version":2})"), Kind::decodingError, std::nullopt},
        {dropped(), Kind::networkError, std::nullopt},
        // Over the cap: refused from the announced length, as a failed body read.
        {oversized, Kind::networkError, std::nullopt},
    };
    // Each case replaces the route's reply on the same service; daemon failures are not counted,
    // so earlier cases cannot take it offline.
    for (const auto& c : cases) {
        recorder.on("GET", "/v1/status", c.reply);
        auto error = errorOf(service->getStatus());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
        EXPECT_EQ(error->status(), c.status);
    }
}

// The UUID is one escaped path segment: "/" becomes %2F and "%" becomes %25, while the recorder
// matches on the decoded path.
TEST_F(StorageDaemonTest, CameraSummaryPutsTheUuidInAsOneSegment) {
    recorder.on("GET", "/v1/cameras/a/b%c/summary", FakeRecorder::json(200, kSummaryJson));
    run(service->getCameraSummary("a/b%c"));
    EXPECT_EQ(recorder.requests().at(0).rawTarget, "/v1/cameras/a%2Fb%25c/summary");
}

TEST_F(StorageDaemonTest, SetRemoteAccessSendsABooleanAndIgnoresWhatFollowsASuccess) {
    // Connection dropped after 100 bytes, partway through the body. The three replies are used in
    // order by the three calls below.
    ScriptedReply cut = FakeRecorder::json(200, R"({"ok":true,"padding":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})");
    cut.dropAfterBytes = 100;
    recorder.on("PUT", "/v1/system/remote-access", {cut, FakeRecorder::json(500, ""), FakeRecorder::json(200, "[")});
    run(service->setRemoteAccess(true));
    auto request = recorder.requests().at(0);
    EXPECT_EQ(request.body, R"({"enabled":true})");
    // A PUT sends Content-Type instead of Accept, unlike the status GET.
    EXPECT_EQ(ownHeaderNames(request), (std::vector<std::string>{"Authorization", "Content-Type"}));
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    auto error = errorOf(service->setRemoteAccess(false));
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(error->status(), 500);
    EXPECT_EQ(recorder.requests().at(1).body, R"({"enabled":false})");
    // The reply is never decoded.
    run(service->setRemoteAccess(false));
}

// A space in the disk id goes out as %20, and the recording flag is sent as the string "0" or "1".
// setPorts leaves out every field that is nullopt, so with none given it sends "{}". The removal
// reply "TRUE" is also accepted as success.
TEST_F(StorageDaemonTest, DiskAndPortChangesSendTheirBodies) {
    recorder.on("PUT", "/vtnvr/storage/d 1", FakeRecorder::operationStatus("true"));
    recorder.on("DELETE", "/vtnvr/storage/d 1", FakeRecorder::operationStatus("TRUE"));
    recorder.on("PUT", "/vtnvr/system/system", FakeRecorder::operationStatus("true"));
    run(service->setDiskRecording("d 1", false));
    run(service->setDiskRecording("d 1", true));
    run(service->removeDisk("d 1"));
    run(service->setPorts(std::nullopt, 8443, nvr::BindScope::loopback));
    run(service->setPorts(std::nullopt, std::nullopt, std::nullopt));
    run(service->setPorts(80, 443, nvr::BindScope::all));

    auto requests = recorder.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].rawTarget, "/vtnvr/storage/d%201");
    EXPECT_EQ(requests[0].body, R"({"IsRecording":"0"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"IsRecording":"1"})");
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].body, "{}");
    // Compared as parsed JSON, so key order is free; the empty body at index 4 is compared as
    // text.
    EXPECT_EQ(*requests[3].json, boost::json::parse(R"({"httpsPort":8443,"bindScope":"loopback"})"));
    EXPECT_EQ(requests[4].body, "{}");
    EXPECT_EQ(*requests[5].json, boost::json::parse(R"({"httpPort":80,"httpsPort":443,"bindScope":"all"})"));
}

// A success reply whose flag is not "true" becomes "<operation> failed: " plus the message (empty
// when none is given), while a 403 or 500 with a message carries that message alone.
TEST_F(StorageDaemonTest, RefusalsArriveAsOperationNotAllowed) {
    struct Case {
        std::string method;
        std::string path;
        std::function<asio::awaitable<void>()> operation;
        ScriptedReply reply;
        std::string text;
    };
    auto setDisk = [this] { return service->setDiskRecording("d1", true); };
    auto remove = [this] { return service->removeDisk("d1"); };
    auto ports = [this] { return service->setPorts(1, 2, std::nullopt); };
    const std::vector<Case> cases = {
        {"PUT", "/vtnvr/storage/d1", setDisk, FakeRecorder::operationStatus("false", "no Full Disk Access"),
         "setDiskRecording failed: no Full Disk Access"},
        {"PUT", "/vtnvr/storage/d1", setDisk, FakeRecorder::operationStatus("nope"), "setDiskRecording failed: "},
        {"PUT", "/vtnvr/storage/d1", setDisk, FakeRecorder::json(403, R"({"message":"denied by TCC"})"),
         "denied by TCC"},
        {"PUT", "/vtnvr/storage/d1", setDisk, FakeRecorder::json(500, R"({"message":"EPERM"})"), "EPERM"},
        {"DELETE", "/vtnvr/storage/d1", remove, FakeRecorder::operationStatus("false", "busy"),
         "removeDisk failed: busy"},
        {"PUT", "/vtnvr/system/system", ports, FakeRecorder::operationStatus("false", "port taken"),
         "setPorts failed: port taken"},
        {"PUT", "/vtnvr/system/system", ports, FakeRecorder::operationStatus("false"), "setPorts failed: "},
    };
    for (const auto& c : cases) {
        recorder.on(c.method, c.path, c.reply);
        auto error = errorOf(c.operation());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed) << error->debugDescription();
        EXPECT_EQ(error->text(), c.text);
    }
    // Refusals are answers, not failures of the server.
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::unknown);
}

// A 403 without a message, unlike the 403 with one above, becomes accessDenied and marks the
// service unauthorized.
TEST_F(StorageDaemonTest, AForbiddenDiskSwitchWithoutAMessageMakesTheServiceUnauthorized) {
    recorder.on("PUT", "/vtnvr/storage/d1", FakeRecorder::json(403, ""));
    EXPECT_EQ(errorOf(service->setDiskRecording("d1", true))->kind(), Kind::accessDenied);
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::unauthorized);
}

// Of the three devices, only the Generic.Upload entry with an empty Address survives. Its UUID
// comes back upper-cased, and the request asks for upload devices through its query.
TEST_F(StorageDaemonTest, SeenCamerasAreTheUploadCamerasWithUpperCaseUuids) {
    recorder.on("GET", "/vtnvr/devices",
                FakeRecorder::json(200, R"([{"UUID":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","Name":"Phone",)"
                                        R"("Address":"","DeviceType":"Generic.Upload"},)"
                                        R"({"UUID":"11111111-2222-3333-4444-555555555555","Name":"Door",)"
                                        R"("Address":"10.0.0.2","DeviceType":"generic.upload"},)"
                                        R"({"UUID":"66666666-2222-3333-4444-555555555555","Name":"Gate",)"
                                        R"("Address":"10.0.0.3","DeviceType":"Generic.MJPEG"}])"));
    auto seen = run(service->listSeenCameras());
    EXPECT_EQ(seen, (std::vector<nvr::SeenCamera>{{"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", {}, {}}}));
    EXPECT_EQ(recorder.requests().at(0).rawTarget, "/vtnvr/devices?includeupload=1");
}

// The fields come back as the JSON gave them, with no conversion.
TEST_F(StorageDaemonTest, VolumesAreReturnedAsDecoded) {
    recorder.on("GET", "/vtnvr/storage/available",
                FakeRecorder::json(200, R"([{"mountPath":"/mnt/b","label":"B","capacityBytes":10,"freeBytes":4}])"));
    auto volumes = run(service->listAvailableVolumes());
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].mountPath, "/mnt/b");
    EXPECT_EQ(volumes[0].freeBytes, 4);
}

// The first reply gives httpsPort as a string, which still reads as 8443; that request carries
// Authorization only. The replies missing fields that follow fail as networkError, and three of
// them are enough strikes to take the service offline.
TEST_F(StorageDaemonTest, SystemInfoIsHandBuiltAndAMalformedReplyCountsAsANetworkFailure) {
    recorder.on("GET", "/vtnvr/system/system",
                {FakeRecorder::json(200, R"({"httpsPort":"8443","httpPort":8080,"bindScope":"loopback"})"),
                 FakeRecorder::json(200, R"({"httpPort":8080})")});
    auto info = run(service->getSystemInfo());
    EXPECT_EQ(info.httpsPort, 8443);
    EXPECT_EQ(info.bindScope, nvr::BindScope::loopback);
    EXPECT_EQ(ownHeaderNames(recorder.requests().at(0)), (std::vector<std::string>{"Authorization"}));

    for (int i = 0; i < 3; ++i) {
        auto error = errorOf(service->getSystemInfo());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::networkError);
    }
    EXPECT_EQ(run(service->reachability()).kind(), ReachabilityState::Kind::offline);
}

// A 401 here is an ordinary server failure and does not mark the service unauthorized.
TEST_F(StorageDaemonTest, SystemInfoAnswered401IsAServerFailure) {
    recorder.on("GET", "/vtnvr/system/system", FakeRecorder::json(401, R"({"message":"x"})"));
    auto error = errorOf(service->getSystemInfo());
    EXPECT_EQ(error->kind(), Kind::serverError);
    EXPECT_EQ(error->status(), 401);
    EXPECT_NE(run(service->reachability()).kind(), ReachabilityState::Kind::unauthorized);
}

// As the Manager runs its local daemon: HTTPS to 127.0.0.1 with the daemon's self-signed certificate and no pin,
// a token, and the daemon flag.
TEST(StorageDaemonAsTheManagerUsesIt, StatusPollDiskSwitchAndDiagnostics) {
    if (!testing_support::TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not available";
    }
    platform::EventLoopGroup group{2};
    // The recorder serves TLS with a self-signed certificate for an IP address, with no pin set in
    // the service.
    FakeRecorder recorder(testing_support::TestCertificates::shared().selfSignedIp);
    auto settings = service_testing::settingsFor(CredentialMode::tokenDaemon, recorder.port(), true);
    settings.eventLoopGroup = &group;
    settings.clock = std::make_shared<nvr::ManualTestClock>(group.executor());
    auto service = OldHttpService::make(std::move(settings));
    // This test has no fixture, so run is a local lambda on its own group.
    auto run = [&](auto task) { return testing_support::runOn(group, std::move(task)); };

    recorder.on("GET", "/v1/status", FakeRecorder::json(200, kStatusJson));
    recorder.on("PUT", "/vtnvr/storage/d1", FakeRecorder::operationStatus("true"));
    recorder.on("GET", "/vtnvr/system/error", FakeRecorder::json(200, R"({"b":1,"a":"x"})"));
    EXPECT_EQ(run(service->getStatus()).disks->size(), 1u);
    run(service->setDiskRecording("d1", false));
    // The diagnostics JSON comes back re-rendered: keys sorted, two-space indent and " : " between
    // key and value.
    EXPECT_EQ(run(service->fetchSystemDiagnostics()), "{\n  \"a\" : \"x\",\n  \"b\" : 1\n}");
    for (const auto& request : recorder.requests()) {
        // Every request, both the /v1 daemon route and the /vtnvr routes, carries the bearer
        // token, and none uses Basic.
        EXPECT_EQ(request.header("Authorization"), "Bearer tok") << request.path;
    }
    EXPECT_EQ(recorder.requests("PUT", "/vtnvr/storage/d1").at(0).body, R"({"IsRecording":"0"})");
}

} // namespace
