// Cameras and schedules against the FakeRecorder, and the id rules of every operation that routes a record id.

#include "NvrNet/Service/OldHttpService.hpp"

#include "CameraRecords.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/StorageUsage.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "ServiceFixture.hpp"
#include "support/LogLinesSince.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace http = platform::http;
using nvr::Camera;
using nvr::NVRError;
using nvr::OldHttpService;
using nvr::ReachabilityState;
using nvr::ScheduleValue;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

using service_testing::acmeTypeReply;
// The recorder serves camera types under this path; camera adds and updates fetch the type from it
// to complete the camera.
const char* const kTypePath = service_testing::kAcmeTypePath;
const std::string kUuid = service_testing::kAcmeCameraUuid;

// Builds a camera as the recorder sends it, with every field a string, Id included, so a test can
// script an Id that is not a number.
std::string cameraJson(const std::string& id, const std::string& name, const std::string& password = "pw") {
    return R"({"Id":")" + id + R"(","UUID":")" + kUuid + R"(","Name":")" + name +
           R"(","Address":"10.0.0.9","DeviceType":"Acme.X","Password":")" + password + R"("})";
}

// The default id 0 is the id a new camera is sent with; the POST checks below expect "Id":"0".
Camera newCamera(std::int64_t id = 0) {
    return service_testing::acmeCamera(id, "Door");
}

std::string scheduleJson(const std::string& id, const std::string& name) {
    return R"({"Id":")" + id + R"(","Name":")" + name + R"(","Schedule":"10","Comment":"Door"})";
}

// A schedule with the schedule string "01" and the remaining arguments empty or false; adding it
// sends only Id, Name and Schedule.
ScheduleValue schedule(std::int64_t id, std::string name) {
    return ScheduleValue(id, std::move(name), "01", {}, false, {});
}

// Counts the warning lines logged since `since` that report going offline after exactly `count`
// failures, so the line for the third failure is told apart from the line for the fourth.
std::size_t goingOfflineLines(const testing_support::LogLinesSince& since, const std::string& count) {
    auto lines = since.added();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("[W] ") && line.find("going offline after " + count + " failures") != std::string::npos;
    }));
}

// ---- Ids in routes ----

struct RoutedOperation {
    const char* name;
    std::string method;
    std::string pathPrefix; // the decoded path up to the id
    // Runs the operation for one packed record id and drops its result, so operations with
    // different return types fit one table.
    std::function<asio::awaitable<void>(OldHttpService&, std::int64_t)> call;
};

// Wraps an operation in a coroutine that awaits it and discards its result; the operation is
// copied into the wrapper so the wrapper does not depend on the caller's lambda staying alive.
template <class F> std::function<asio::awaitable<void>(OldHttpService&, std::int64_t)> ignoringResult(F operation) {
    return [operation](OldHttpService& service, std::int64_t id) -> asio::awaitable<void> {
        co_await operation(service, id);
    };
}

// Lists every operation whose route ends in a record id, with the method it must use; the tests
// append the expected id text to each prefix.
std::vector<RoutedOperation> routedOperations() {
    using S = OldHttpService;
    using I = std::int64_t;
    return {
        {"getCamera", "GET", "/vtnvr/devices/", ignoringResult([](S& s, I id) { return s.getCamera(id); })},
        {"updateCamera", "PUT", "/vtnvr/devices/",
         ignoringResult([](S& s, I id) { return s.updateCamera(newCamera(id)); })},
        {"deleteCamera", "DELETE", "/vtnvr/devices/", ignoringResult([](S& s, I id) { return s.deleteCamera(id); })},
        {"getSchedule", "GET", "/vtnvr/schedule/", ignoringResult([](S& s, I id) { return s.getSchedule(id); })},
        {"updateSchedule", "PUT", "/vtnvr/schedule/",
         ignoringResult([](S& s, I id) { return s.updateSchedule(schedule(id, "x")); })},
        {"deleteSchedule", "DELETE", "/vtnvr/schedule/",
         ignoringResult([](S& s, I id) { return s.deleteSchedule(id); })},
        {"getMotionROIConfiguration", "GET", "/vtnvr/analytics/motion/",
         ignoringResult([](S& s, I id) { return s.getMotionROIConfiguration(id); })},
        {"updateMotionROIConfiguration", "PUT", "/vtnvr/analytics/motion/",
         ignoringResult([](S& s, I id) { return s.updateMotionROIConfiguration(id, {}); })},
        {"deleteMotionROIConfiguration", "DELETE", "/vtnvr/analytics/motion/",
         ignoringResult([](S& s, I id) { return s.deleteMotionROIConfiguration(id); })},
        {"liveImage", "GET", "/vtnvr/video/live/image/", ignoringResult([](S& s, I id) { return s.liveImage(id); })},
        {"updateUploadCamera", "PUT", "/upload/device/",
         ignoringResult([](S& s, I id) { return s.updateUploadCamera(newCamera(id)); })},
        {"listPTZPresets", "GET", "/vtnvr/presets/", ignoringResult([](S& s, I id) { return s.listPTZPresets(id); })},
    };
}

class RoutedIdsTest : public ::testing::Test, public ServiceFixture {
protected:
    // Builds a service for the given server id and scripts the type lookup that camera updates
    // make, so the only unscripted requests are the routed ones, which the recorder answers 404.
    std::shared_ptr<OldHttpService> serviceFor(std::int32_t nvrId, CredentialMode mode) {
        auto settings = service_testing::settingsFor(mode, recorder.port());
        settings.nvrId = nvrId;
        auto service = makeService(settings);
        recorder.on("GET", kTypePath, acmeTypeReply());
        return service;
    }
};

// A packed id holds the server id in its high 32 bits and the record id in its low 32 bits, and
// only the low half, read as a signed 32-bit number, goes into the route. (7 << 32) | 3 gives "3",
// and the minimum int32 gives "-2147483648". -1 is all ones, so its high half is -1, which matches
// server -1, and its low half gives "-1".
TEST_F(RoutedIdsTest, TheLowHalfGoesIntoTheRouteAsSignedDecimal) {
    struct Case {
        std::int32_t nvrId;
        std::int64_t id;
        std::string text;
    };
    const std::vector<Case> cases = {
        {7, (std::int64_t{7} << 32) | 3, "3"},
        {1, pack(1, std::numeric_limits<std::int32_t>::min()), "-2147483648"},
        {-1, -1, "-1"},
    };
    for (const auto& c : cases) {
        // Untracked: the unrouted requests' 404s must not take the service offline.
        auto service = serviceFor(c.nvrId, CredentialMode::token);
        for (const auto& operation : routedOperations()) {
            try {
                run(operation.call(*service, c.id));
            } catch (const NVRError&) {
                // Unrouted requests are answered 404; only the route matters here.
            }
            auto sent = recorder.requests();
            // Searches from the newest request back for the first one that is not the type lookup,
            // because an update may fetch the type before it sends its own request.
            auto request = std::find_if(sent.rbegin(), sent.rend(), [&](const auto& r) { return r.path != kTypePath; });
            ASSERT_NE(request, sent.rend()) << operation.name;
            EXPECT_EQ(request->method, operation.method) << operation.name;
            EXPECT_EQ(request->path, operation.pathPrefix + c.text) << operation.name << " " << c.text;
        }
    }
}

// Packs server 2 into an id handed to a service for server 1. Every routed operation and every PTZ
// operation must refuse it with operationNotAllowed, send no request, and leave the failure count
// untouched.
TEST_F(RoutedIdsTest, AnIdOfAnotherServerFailsBeforeAnyTrafficAndIsNotCounted) {
    auto service = serviceFor(1, CredentialMode::basic);
    const auto foreign = pack(2, 5);
    for (const auto& operation : routedOperations()) {
        auto error = errorOf(operation.call(*service, foreign));
        ASSERT_TRUE(error) << operation.name;
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed) << operation.name;
    }
    // The PTZ operations take arguments beyond the id, so they get their own list instead of the
    // routed-operation table.
    std::vector<std::function<asio::awaitable<void>(OldHttpService&)>> ptz = {
        [=](OldHttpService& s) { return s.gotoPTZPreset(foreign, "1"); },
        [=](OldHttpService& s) { return s.setPTZPreset(foreign, "a"); },
        [=](OldHttpService& s) { return s.removePTZPreset(foreign, "1"); },
        [=](OldHttpService& s) { return s.executePTZCommand(foreign, nvr::PTZCommand::continuousUp); },
        [=](OldHttpService& s) { return s.performPTZAbsolute(foreign, 0, 0, 0); },
        [=](OldHttpService& s) { return s.gotoPTZHome(foreign); },
        [=](OldHttpService& s) { return s.sendPTZAuxiliary(foreign, "x"); },
    };
    for (const auto& call : ptz) {
        auto error = errorOf(call(*service));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
    }
    // No request at all, not even the type lookup that a camera update would otherwise make.
    EXPECT_EQ(recorder.requestCount(), 0u);
    // Not one of those counted: the service never left unknown.
    EXPECT_EQ(run(service->reachability()), ReachabilityState::unknown());
}

// ---- Offline refusal ----

class NewOperationsOfflineTest : public ::testing::TestWithParam<CredentialMode>, public ServiceFixture {};

// Marks the service offline, then runs each guarded operation. Modes that track reachability must
// refuse each one with notConnected and send nothing. The mode that does not track reachability
// ignores the offline mark and still sends a request.
TEST_P(NewOperationsOfflineTest, EveryGuardedOperationIsRefusedWithoutTrafficWhileTrackedAndOffline) {
    auto service = makeService(GetParam());
    run(service->markOffline());
    using S = OldHttpService;
    std::int64_t id = pack(1, 1);
    std::vector<std::pair<const char*, std::function<asio::awaitable<void>(S&)>>> operations = {
        {"listCameras", [](S& s) -> asio::awaitable<void> { co_await s.listCameras(); }},
        {"listCamerasIncludingUpload", [](S& s) -> asio::awaitable<void> { co_await s.listCamerasIncludingUpload(); }},
        {"addCamera", [](S& s) -> asio::awaitable<void> { co_await s.addCamera(newCamera()); }},
        {"listSchedules", [](S& s) -> asio::awaitable<void> { co_await s.listSchedules(); }},
        {"addSchedule", [](S& s) -> asio::awaitable<void> { co_await s.addSchedule(schedule(0, "n")); }},
        {"storageUsage", [](S& s) -> asio::awaitable<void> { co_await s.storageUsage(); }},
        {"listStorageLocations", [](S& s) -> asio::awaitable<void> { co_await s.listStorageLocations(); }},
        {"discoverNetworkCameras", [](S& s) -> asio::awaitable<void> { co_await s.discoverNetworkCameras(); }},
        {"addUploadCamera", [](S& s) -> asio::awaitable<void> { co_await s.addUploadCamera(newCamera()); }},
        {"fetchSSUploadLog", [](S& s) -> asio::awaitable<void> { co_await s.fetchSSUploadLog(5); }},
        {"fetchSSUploadQueue", [](S& s) -> asio::awaitable<void> { co_await s.fetchSSUploadQueue(); }},
        {"setPTZHome", [](S& s) -> asio::awaitable<void> { co_await s.setPTZHome(pack(1, 1)); }},
        {"performPTZRelative",
         [](S& s) -> asio::awaitable<void> { co_await s.performPTZRelative(pack(1, 1), 1, 1, 1); }},
    };
    for (const auto& operation : routedOperations()) {
        // The routed operations are added with an id of this service's server, so any refusal
        // comes from the offline state and not from the id check.
        operations.emplace_back(operation.name, [operation, id](S& s) { return operation.call(s, id); });
    }
    for (const auto& [name, call] : operations) {
        // Taken before each call, so each operation is judged only by the requests it sends
        // itself.
        const auto before = recorder.requestCount();
        std::optional<NVRError> error;
        try {
            run(call(*service));
        } catch (const NVRError& caught) {
            error = caught;
        }
        if (service_testing::tracks(GetParam())) {
            ASSERT_TRUE(error) << name;
            EXPECT_EQ(error->kind(), Kind::notConnected) << name;
            EXPECT_EQ(recorder.requestCount(), before) << name;
        } else {
            // Only the traffic matters here; any error the reply produced was caught above.
            EXPECT_GT(recorder.requestCount(), before) << name;
        }
    }
}

// Each mode's name becomes the name of its instantiation, so each mode shows as a separate case.
INSTANTIATE_TEST_SUITE_P(Modes, NewOperationsOfflineTest,
                         ::testing::Values(CredentialMode::basic, CredentialMode::tokenDaemon, CredentialMode::token),
                         [](const auto& info) { return std::string(service_testing::modeName(info.param)); });

// ---- Cameras ----

class CamerasTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

TEST_F(CamerasTest, ListsInReplyOrderWithThisServersIdsAndAskForUploadCamerasWithTheQueryItem) {
    // The same reply serves both list calls; only the upload variant adds the includeupload query
    // item, as the raw target check shows.
    recorder.on("GET", "/vtnvr/devices",
                FakeRecorder::json(200, "[" + cameraJson("9", "b") + "," + cameraJson("x", "a") + "]"));
    for (bool includeUpload : {false, true}) {
        auto cameras = run(includeUpload ? service->listCamerasIncludingUpload() : service->listCameras());
        ASSERT_EQ(cameras.size(), 2u);
        // Reply order is kept, and each record id is packed with this service's server id 1.
        EXPECT_EQ(cameras[0].id, pack(1, 9));
        EXPECT_EQ(cameras[0].name, "b");
        EXPECT_EQ(cameras[1].id, pack(1, 0)); // an "Id" that is no number
        EXPECT_EQ(recorder.requests().back().rawTarget,
                  includeUpload ? "/vtnvr/devices?includeupload=1" : "/vtnvr/devices");
    }
    // An empty array gives an empty list, not an error.
    recorder.on("GET", "/vtnvr/devices", FakeRecorder::json(200, "[]"));
    EXPECT_TRUE(run(service->listCameras()).empty());
}

TEST_F(CamerasTest, GetCameraAnswered404IsNoCameraAndBooksASuccess) {
    // A fresh service, so its failure count starts at zero for the strike sequence below.
    auto failing = makeService(CredentialMode::basic);
    recorder.on("GET", "/vtnvr/system/system", ScriptedReply::text(500, ""));
    recorder.on("GET", "/vtnvr/devices/3", ScriptedReply::text(404, ""));
    // Two strikes first: a 404 that counted would take the service offline.
    EXPECT_FALSE(run(failing->ping()));
    EXPECT_FALSE(run(failing->ping()));
    EXPECT_FALSE(run(failing->getCamera(pack(1, 3))));
    // The 404 booked a success, which cleared the two strikes and left the service online with the
    // admin role.
    EXPECT_EQ(run(failing->reachability()), ReachabilityState::online(nvr::NVRUserRole::admin));
    EXPECT_FALSE(run(failing->ping()));
    EXPECT_FALSE(run(failing->ping()));
    EXPECT_TRUE(run(failing->isConnected())); // two strikes again, not three

    // Other client errors such as 410 do not count as "no camera"; they surface with their own
    // status.
    recorder.on("GET", "/vtnvr/devices/3", ScriptedReply::text(410, ""));
    auto error = errorOf(service->getCamera(pack(1, 3)));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->status(), 410);
}

// The created id is read from the status reply's id text, and the read-back goes to that id's
// route: "+58" reads as 58, and 4294967296 is used as is. The returned camera's id, pack(1, 57)
// each time, comes from the read-back reply, not from the status.
TEST_F(CamerasTest, AddCompletesFromTheTypeSendsThePasswordAndReadsBackTheCreatedId) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    struct Case {
        std::string id;
        std::string readBack;
    };
    for (const auto& c : std::vector<Case>{
             {"57", "/vtnvr/devices/57"}, {"+58", "/vtnvr/devices/58"}, {"4294967296", "/vtnvr/devices/4294967296"}}) {
        recorder.on("POST", "/vtnvr/devices", FakeRecorder::operationStatus("true", std::nullopt, c.id));
        recorder.on("GET", c.readBack, FakeRecorder::json(200, cameraJson("57", "Stored")));
        auto added = run(service->addCamera(newCamera()));
        EXPECT_EQ(added.id, pack(1, 57));
        EXPECT_EQ(added.name, "Stored");
        // Each POST body carries Id "0", the password as given, and the RTSP port 554 filled in
        // from the type's default.
        auto post = recorder.requests("POST", "/vtnvr/devices").back().json->as_object();
        EXPECT_EQ(post.at("Id"), "0");
        EXPECT_EQ(post.at("Password"), "pw");
        EXPECT_EQ(post.at("PortRTSP"), "554");
        // The newest request is the read-back, so it follows the create.
        EXPECT_EQ(recorder.requests().back().path, c.readBack);
    }
    EXPECT_EQ(recorder.requests("GET", kTypePath).size(), 1u); // cached after the first
}

// A success with no id, or with an id that is not wholly a number such as "12abc", is a server
// error. A refusal is operationNotAllowed. None of the three is followed by a read-back.
TEST_F(CamerasTest, AddWithoutAUsableIdOrRefusedSendsNoReadBack) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    struct Case {
        ScriptedReply status;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {FakeRecorder::operationStatus("true"), Kind::serverError},
        {FakeRecorder::operationStatus("true", std::nullopt, "12abc"), Kind::serverError},
        {FakeRecorder::operationStatus("false", "no room"), Kind::operationNotAllowed},
    };
    for (const auto& c : cases) {
        recorder.on("POST", "/vtnvr/devices", c.status);
        auto error = errorOf(service->addCamera(newCamera()));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
    }
    EXPECT_EQ(recorder.requests("GET", "/vtnvr/devices/0").size(), 0u);
    // The newest request is still the POST, so no GET of any route came after the last add.
    EXPECT_EQ(recorder.requests().back().method, "POST");
}

// When the read-back fails, the add still returns the camera as completed and sent, carrying the
// created id.
TEST_F(CamerasTest, AddWhoseReadBackFailsSucceedsWithTheCameraAsSentAndCountsOnce) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    recorder.on("POST", "/vtnvr/devices", FakeRecorder::operationStatus("true", std::nullopt, "57"));
    recorder.on("GET", "/vtnvr/devices/57", ScriptedReply::text(500, ""));
    // Three creates whose read-back fails: one strike each after the write's success, never three in a row.
    for (int i = 0; i < 3; ++i) {
        auto added = run(service->addCamera(newCamera()));
        EXPECT_EQ(added.id, pack(1, 57));
        EXPECT_EQ(added.name, "Door");
        EXPECT_EQ(added.rtspPort, 554);
        EXPECT_EQ(added.password, "pw");
    }
    // Three adds left the service online because each write's success cleared the count before its
    // read-back added one strike.
    EXPECT_TRUE(run(service->isConnected()));
    // The last read-back's strike stands: two more make three in a row.
    recorder.on("GET", "/vtnvr/system/system", ScriptedReply::text(500, ""));
    EXPECT_FALSE(run(service->ping()));
    EXPECT_TRUE(run(service->isConnected()));
    EXPECT_FALSE(run(service->ping()));
    // Third failure in a row, counting the last read-back and the two pings, so the service is
    // offline.
    EXPECT_FALSE(run(service->isConnected()));
}

TEST_F(CamerasTest, AnIdBeyond32BitsWhoseReadBackFailsFailsTheAdd) {
    // No camera of this server can carry that id: answering one would name another camera.
    recorder.on("GET", kTypePath, acmeTypeReply());
    recorder.on("POST", "/vtnvr/devices", FakeRecorder::operationStatus("true", std::nullopt, "4294967296"));
    recorder.on("GET", "/vtnvr/devices/4294967296", ScriptedReply::text(503, ""));
    auto error = errorOf(service->addCamera(newCamera()));
    ASSERT_TRUE(error);
    // The error carries the read-back's own status, 503.
    EXPECT_EQ(error->status(), 503);
}

// Each add fails twice: once in the type lookup and once as the add. After the first add the count
// is two, still below the offline threshold of three. The second add makes three and then four, so
// the warning is logged once with the count 3 and once with the count 4.
TEST_F(CamerasTest, AFailingTypeLookupIsCountedByTheLookupAndByTheAdd) {
    // Port 1 of this computer refuses connections: a network error for every request.
    auto settings = service_testing::settingsFor(CredentialMode::basic, 1);
    auto unreachable = makeService(settings);
    testing_support::LogLinesSince since;
    EXPECT_EQ(errorOf(unreachable->addCamera(newCamera()))->kind(), Kind::networkError);
    EXPECT_TRUE(run(unreachable->reachability()).kind() != ReachabilityState::Kind::offline);
    EXPECT_EQ(errorOf(unreachable->addCamera(newCamera()))->kind(), Kind::networkError);
    EXPECT_EQ(run(unreachable->reachability()).kind(), ReachabilityState::Kind::offline);
    EXPECT_EQ(goingOfflineLines(since, "3"), 1u);
    EXPECT_EQ(goingOfflineLines(since, "4"), 1u);
}

// Update puts the completed camera to the route of its low id and then reads that same route back.
// The id in the status reply, "99", plays no part.
TEST_F(CamerasTest, UpdateSendsTheCompletedCameraToItsRouteAndReadsItBack) {
    recorder.on("GET", kTypePath, acmeTypeReply());
    recorder.on("PUT", "/vtnvr/devices/4", FakeRecorder::operationStatus("true", std::nullopt, "99"));
    recorder.on("GET", "/vtnvr/devices/4", FakeRecorder::json(200, cameraJson("4", "Stored")));
    auto updated = run(service->updateCamera(newCamera(pack(1, 4))));
    EXPECT_EQ(updated.name, "Stored");
    auto put = recorder.requests("PUT", "/vtnvr/devices/4").at(0);
    EXPECT_EQ(put.json->as_object().at("Id"), "4");
    EXPECT_EQ(put.json->as_object().at("PortRTSP"), "554");
    // Camera writes are sent with a JSON content type.
    EXPECT_EQ(put.header("Content-Type"), "application/json");

    recorder.on("PUT", "/vtnvr/devices/4", FakeRecorder::operationStatus("false", "locked"));
    const auto before = recorder.requestCount();
    auto error = errorOf(service->updateCamera(newCamera(pack(1, 4))));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(error->text(), "locked");
    EXPECT_EQ(recorder.requestCount(), before + 1); // no read-back
}

TEST_F(CamerasTest, DeleteSendsAnEmptyObjectAndReportsARefusal) {
    // The two listed replies are served in order: the first delete succeeds and the second is
    // refused.
    recorder.on("DELETE", "/vtnvr/devices/6",
                {FakeRecorder::operationStatus("true"), FakeRecorder::operationStatus("false", "in use")});
    run(service->deleteCamera(pack(1, 6)));
    auto request = recorder.requests().at(0);
    // A delete sends an empty JSON object as its body, labeled as JSON.
    EXPECT_EQ(request.body, "{}");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    auto error = errorOf(service->deleteCamera(pack(1, 6)));
    ASSERT_TRUE(error);
    // The refusal's message becomes the error text.
    EXPECT_EQ(error->text(), "in use");
}

TEST_F(CamerasTest, CameraWritesAreRefusedOverPlainHttpToAnotherComputer) {
    auto settings = service_testing::settingsFor(CredentialMode::none, recorder.port());
    settings.address = "localhost.invalid";
    settings.configureClient = [](http::ClientConfiguration& configuration) {
        configuration.addressOverrides.emplace_back("localhost.invalid", "127.0.0.1");
    };
    auto remote = makeService(settings);
    recorder.on("GET", "/vtnvr/cameratypes/types/Acme.X", acmeTypeReply());
    std::vector<std::function<asio::awaitable<Camera>()>> writes = {
        [&] { return remote->addCamera(newCamera()); },
        [&] { return remote->updateCamera(newCamera(pack(1, 4))); },
        [&] { return remote->addUploadCamera(newCamera()); },
        [&] { return remote->updateUploadCamera(newCamera(pack(1, 4))); },
    };
    for (const auto& write : writes) {
        auto error = errorOf(write());
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::operationNotAllowed);
    }
    // Nothing went out, not even the type lookup that a write would need.
    EXPECT_EQ(recorder.requestCount(), 0u);
    // Reads carry no password and still go out.
    recorder.on("GET", "/vtnvr/devices", FakeRecorder::json(200, "[]"));
    EXPECT_TRUE(run(remote->listCameras()).empty());
}

// ---- Schedules ----

class SchedulesTest : public ::testing::Test, public ServiceFixture {
protected:
    std::shared_ptr<OldHttpService> service = makeService(CredentialMode::basic);
};

TEST_F(SchedulesTest, ListAndGetCarryThisServersId) {
    // Schedules keep reply order and get ids packed with server 1.
    recorder.on("GET", "/vtnvr/schedule",
                FakeRecorder::json(200, "[" + scheduleJson("4", "b") + "," + scheduleJson("2", "a") + "]"));
    auto schedules = run(service->listSchedules());
    ASSERT_EQ(schedules.size(), 2u);
    EXPECT_EQ(schedules[0].id, pack(1, 4));
    EXPECT_EQ(schedules[1].name, "a");

    recorder.on("GET", "/vtnvr/schedule", FakeRecorder::json(200, scheduleJson("4", "b")));
    // A single object where an array is expected is a decoding error.
    EXPECT_EQ(errorOf(service->listSchedules())->kind(), Kind::decodingError);

    recorder.on("GET", "/vtnvr/schedule/9", FakeRecorder::json(200, scheduleJson("9", "night")));
    auto value = run(service->getSchedule(pack(1, 9)));
    EXPECT_EQ(value.id, pack(1, 9));
    EXPECT_EQ(value.nvrId, 1);
    // The reply's Comment field, "Door", becomes the list of camera names.
    EXPECT_EQ(value.cameraNames, std::vector<std::string>{"Door"});
}

// Add posts only Id, Name and Schedule, then reads the created id's route back and returns the
// schedule stored there.
TEST_F(SchedulesTest, AddSendsTheValueReadsTheCreatedScheduleBackAndReturnsIt) {
    recorder.on("POST", "/vtnvr/schedule", FakeRecorder::operationStatus("true", std::nullopt, "42"));
    recorder.on("GET", "/vtnvr/schedule/42", FakeRecorder::json(200, scheduleJson("42", "stored")));
    auto added = run(service->addSchedule(schedule(0, "night")));
    EXPECT_EQ(added.id, pack(1, 42));
    EXPECT_EQ(added.name, "stored");
    auto post = recorder.requests("POST", "/vtnvr/schedule").at(0).json->as_object();
    EXPECT_EQ(post.at("Id"), "0");
    EXPECT_EQ(post.at("Name"), "night");
    EXPECT_EQ(post.at("Schedule"), "01");
    EXPECT_EQ(post.size(), 3u);
}

TEST_F(SchedulesTest, ACreatedIdBeyond32BitsFailsWithoutAReadBack) {
    // Created ids outside the signed 32-bit range, and an empty id, are server errors with status
    // 500 and get no read-back. 2147483648 is one past the int32 maximum and -2147483649 is one
    // below its minimum. Camera adds differ here, since they read back even an id of 4294967296.
    for (std::string id : {"2147483648", "-2147483649", ""}) {
        recorder.on("POST", "/vtnvr/schedule", FakeRecorder::operationStatus("true", std::nullopt, id));
        auto error = errorOf(service->addSchedule(schedule(0, "n")));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::serverError);
        EXPECT_EQ(error->status(), 500);
    }
    // Every recorded request is a POST, so no read-back was attempted for any of the three.
    for (const auto& request : recorder.requests()) {
        EXPECT_EQ(request.method, "POST");
    }
    // Three counted server failures in a row.
    EXPECT_FALSE(run(service->isConnected()));
}

TEST_F(SchedulesTest, AReadBackThatFailsLeavesTheCreateSucceededAndCountedOnce) {
    recorder.on("POST", "/vtnvr/schedule", FakeRecorder::operationStatus("true", std::nullopt, "7"));
    recorder.on("GET", "/vtnvr/schedule/7", ScriptedReply::text(500, ""));
    recorder.on("GET", "/vtnvr/system/system", ScriptedReply::text(500, ""));
    testing_support::LogLinesSince since;
    // The read-back fails, yet the add returns its own value with the created id and this server's
    // id filled in.
    auto added = run(service->addSchedule(schedule(0, "night")));
    EXPECT_EQ(added.id, pack(1, 7));
    EXPECT_EQ(added.nvrId, 1);
    EXPECT_EQ(added.name, "night");
    EXPECT_EQ(added.scheduleString, "01");
    // The failed read-back is logged.
    EXPECT_FALSE(since.added().empty());
    // Counted once: two more strikes are needed to go offline.
    EXPECT_FALSE(run(service->ping()));
    EXPECT_TRUE(run(service->isConnected()));
    EXPECT_FALSE(run(service->ping()));
    EXPECT_FALSE(run(service->isConnected()));
}

TEST_F(SchedulesTest, UpdateReturnsItsArgumentAndRefusalsCarryTheMessageAlone) {
    recorder.on("PUT", "/vtnvr/schedule/3", FakeRecorder::operationStatus("true"));
    // Scripted with a different name so that a read-back, if one happened, would show in the
    // result.
    recorder.on("GET", "/vtnvr/schedule/3", FakeRecorder::json(200, scheduleJson("3", "other")));
    auto value = schedule(pack(1, 3), "mine");
    // Update returns the value it was given, and the check below shows no GET was sent.
    EXPECT_EQ(run(service->updateSchedule(value)), value);
    EXPECT_EQ(recorder.requests("GET", "/vtnvr/schedule/3").size(), 0u);

    recorder.on("PUT", "/vtnvr/schedule/3", FakeRecorder::operationStatus("false"));
    recorder.on("DELETE", "/vtnvr/schedule/3", FakeRecorder::operationStatus("false", "used by Door"));
    auto update = errorOf(service->updateSchedule(value));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->kind(), Kind::operationNotAllowed);
    // A refusal without a message gives empty text, with no default wording.
    EXPECT_EQ(update->text(), "");
    auto remove = errorOf(service->deleteSchedule(pack(1, 3)));
    ASSERT_TRUE(remove);
    EXPECT_EQ(remove->text(), "used by Door");
    // Schedule deletes also send an empty JSON object as the body.
    EXPECT_EQ(recorder.requests("DELETE", "/vtnvr/schedule/3").at(0).body, "{}");
}

} // namespace
