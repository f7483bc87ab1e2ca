// The service through the interface the rest of the program holds: every operation reached through
// NVRService& ends at its own route, the operations without a route give their fixed answers, and the
// constants answer while a request is stuck.

#include "NvrNet/Service/OldHttpService.hpp"

#include "CameraRecords.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrAPI/DriverDetectorState.hpp"
#include "NvrAPI/Event.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/NVRService.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrAPI/NVRUser.hpp"
#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "Platform/Async/Task.hpp"
#include "ServiceFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using nvr::NVRError;
using nvr::NVRService;
using nvr::ReachabilityState;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using testing_support::FakeRecorder;
using testing_support::ScriptedReply;
using Kind = NVRError::Kind;

using Call = std::function<asio::awaitable<void>(NVRService&)>;

// Wraps an operation whose awaitable yields any result type into a Call that awaits it and drops
// the value, so operations with different result types can share one table; the operation is
// captured by copy.
template <class F> Call discarding(F operation) {
    return [operation](NVRService& service) -> asio::awaitable<void> { co_await operation(service); };
}

// One row of the route table: name labels each failure message, method and path are what the
// recorder must see for this operation, and call reaches the operation through the NVRService
// interface.
struct Requirement {
    const char* name;
    std::string method;
    std::string path; // decoded
    Call call;
};

// Packed from 1, which matches the nvrId every fixture setting uses, and 5; every route below that
// takes this id expects only 5 in its path.
const std::int64_t kCamera = pack(1, 5);

// Id 0 is used for the add and kCamera for the update, whose route must end in /5.
nvr::ScheduleValue schedule(std::int64_t id) {
    return nvr::ScheduleValue(id, "Night", "01", {}, false, {});
}

// A minimal user with fixed name and password; only its id differs between calls.
nvr::NVRUser user(std::int64_t id) {
    nvr::NVRUser user;
    user.id = id;
    user.username = "ann";
    user.password = "pw";
    return user;
}

// Times are one minute apart (1'700'000'000 and 1'700'000'060), and listEvents gets 60 and 10 as
// further arguments. Some rows expect routes without the id (gotoPTZPreset, executePTZCommand,
// runAutoExportNow), a trailing slash (listCameraStatuses), or DELETE for setRemoteStorageConfig
// when it gets no values.
std::vector<Requirement> routedRequirements() {
    using S = NVRService;
    const platform::Date start = platform::Date::fromUnix(1'700'000'000);
    const platform::Date end = platform::Date::fromUnix(1'700'000'060);
    // Operations that take a camera id use kCamera, so the /5 segment checks that the packed id is
    // reduced to its local part.
    return {
        {"cameraBrands", "GET", "/vtnvr/cameratypes/types", discarding([](S& s) { return s.cameraBrands(); })},
        {"cameraCapabilities", "GET", "/vtnvr/cameratypes/cameras/5",
         discarding([](S& s) { return s.cameraCapabilities(kCamera); })},
        {"listCameras", "GET", "/vtnvr/devices", discarding([](S& s) { return s.listCameras(); })},
        {"getCamera", "GET", "/vtnvr/devices/5", discarding([](S& s) { return s.getCamera(kCamera); })},
        {"addCamera", "POST", "/vtnvr/devices",
         discarding([](S& s) { return s.addCamera(service_testing::acmeCamera(0, "Door")); })},
        {"updateCamera", "PUT", "/vtnvr/devices/5",
         discarding([](S& s) { return s.updateCamera(service_testing::acmeCamera(kCamera, "Door")); })},
        {"deleteCamera", "DELETE", "/vtnvr/devices/5", discarding([](S& s) { return s.deleteCamera(kCamera); })},
        {"addUploadCamera", "POST", "/upload/device",
         discarding([](S& s) { return s.addUploadCamera(service_testing::acmeCamera(0, "Door")); })},
        {"listSchedules", "GET", "/vtnvr/schedule", discarding([](S& s) { return s.listSchedules(); })},
        {"addSchedule", "POST", "/vtnvr/schedule", discarding([](S& s) { return s.addSchedule(schedule(0)); })},
        {"updateSchedule", "PUT", "/vtnvr/schedule/5",
         discarding([](S& s) { return s.updateSchedule(schedule(kCamera)); })},
        {"deleteSchedule", "DELETE", "/vtnvr/schedule/5", discarding([](S& s) { return s.deleteSchedule(kCamera); })},
        {"getMotionROIConfiguration", "GET", "/vtnvr/analytics/motion/5",
         discarding([](S& s) { return s.getMotionROIConfiguration(kCamera); })},
        {"listStorageLocations", "GET", "/vtnvr/storage", discarding([](S& s) { return s.listStorageLocations(); })},
        {"liveImage", "GET", "/vtnvr/video/live/image/5", discarding([](S& s) { return s.liveImage(kCamera); })},
        {"listCameraStatuses", "GET", "/vtnvr/status/camera/", discarding([](S& s) { return s.listCameraStatuses(); })},
        {"getCameraStatus", "GET", "/vtnvr/status/camera/5",
         discarding([](S& s) { return s.getCameraStatus(kCamera); })},
        {"driverDetectionState", "GET", "/vtnvr/cameratypes/detect/3",
         discarding([](S& s) { return s.driverDetectionState(3); })},
        {"discoverNetworkCameras", "GET", "/vtnvr/autodetect/cameras",
         discarding([](S& s) { return s.discoverNetworkCameras(); })},
        {"getSystem", "GET", "/vtnvr/system/system", discarding([](S& s) { return s.getSystem(); })},
        {"updateCloudflareConfig", "PUT", "/vtnvr/system/cloudflare",
         discarding([](S& s) { return s.updateCloudflareConfig("https://w.example", "t"); })},
        {"setRemoteStorageConfig", "DELETE", "/vtnvr/system/storageDaemon",
         discarding([](S& s) { return s.setRemoteStorageConfig(std::nullopt, "", std::nullopt, std::nullopt); })},
        {"listUsers", "GET", "/vtnvr/users", discarding([](S& s) { return s.listUsers(); })},
        {"addUser", "POST", "/vtnvr/users", discarding([](S& s) { return s.addUser(user(0)); })},
        {"deleteUser", "DELETE", "/vtnvr/users/5", discarding([](S& s) { return s.deleteUser(kCamera); })},
        {"listPTZPresets", "GET", "/vtnvr/presets/5", discarding([](S& s) { return s.listPTZPresets(kCamera); })},
        {"gotoPTZPreset", "POST", "/vtnvr/presets", discarding([](S& s) { return s.gotoPTZPreset(kCamera, "2"); })},
        {"executePTZCommand", "POST", "/vtnvr/ptz",
         discarding([](S& s) { return s.executePTZCommand(kCamera, nvr::PTZCommand::continuousUp); })},
        {"listEvents", "GET", "/vtnvr/deviceevents/5",
         discarding([start](S& s) { return s.listEvents(kCamera, start, 60, 10); })},
        {"listRecentRecordedFiles", "GET", "/vtnvr/video/rec/files/5",
         discarding([](S& s) { return s.listRecentRecordedFiles(kCamera, 3); })},
        {"getEventThumbnail", "GET", "/vtnvr/eventthumbnail/5",
         discarding([](S& s) { return s.getEventThumbnail(kCamera); })},
        {"getStatus", "GET", "/v1/status", discarding([](S& s) { return s.getStatus(); })},
        {"getCameraSummary", "GET", "/v1/cameras/abc/summary",
         discarding([](S& s) { return s.getCameraSummary("abc"); })},
        {"setRemoteAccess", "PUT", "/v1/system/remote-access",
         discarding([](S& s) { return s.setRemoteAccess(true); })},
        {"listAvailableVolumes", "GET", "/vtnvr/storage/available",
         discarding([](S& s) { return s.listAvailableVolumes(); })},
        {"removeDisk", "DELETE", "/vtnvr/storage/d1", discarding([](S& s) { return s.removeDisk("d1"); })},
        {"fetchSSUploadLog", "GET", "/upload/log", discarding([](S& s) { return s.fetchSSUploadLog(5); })},
        {"fetchSSUploadQueue", "GET", "/upload/queue", discarding([](S& s) { return s.fetchSSUploadQueue(); })},
        {"fetchSystemDiagnostics", "GET", "/vtnvr/system/error",
         discarding([](S& s) { return s.fetchSystemDiagnostics(); })},
        {"fetchCrashReports", "GET", "/vtnvr/system/crashes", discarding([](S& s) { return s.fetchCrashReports(); })},
        {"autoExportStatus", "GET", "/vtnvr/autoexport/status", discarding([](S& s) { return s.autoExportStatus(); })},
        {"runAutoExportNow", "POST", "/vtnvr/autoexport/run",
         discarding([](S& s) { return s.runAutoExportNow(kCamera); })},
        {"listCloudflareSegments", "GET", "/vtnvr/cloudflare/segments/u1",
         discarding([start, end](S& s) { return s.listCloudflareSegments("u1", start, end); })},
    };
}

// Mixes gtest's Test into ServiceFixture so each test gets a fresh group, recorder, clock and
// public helpers.
class ServiceConformanceTest : public ::testing::Test, public ServiceFixture {};

// All requirements run in turn on one token-mode service, and each is checked only by the last
// request it sent, so any reply, including a 404 from an unrouted path, is acceptable.
TEST_F(ServiceConformanceTest, EveryRequirementReachesItsRouteThroughTheInterface) {
    // Untracked, so that the 404s of unrouted requests never take the service offline.
    auto service = makeService(CredentialMode::token);
    // Answers the camera-type path so operations that fetch it before their own request can go on;
    // the search below skips requests to it.
    recorder.on("GET", service_testing::kAcmeTypePath, service_testing::acmeTypeReply());
    NVRService& nvr = *service;
    for (const auto& requirement : routedRequirements()) {
        // Requests sent before this call are fenced off, so a row that sends nothing fails instead
        // of matching the previous row's request.
        const auto before = recorder.requestCount();
        try {
            run(requirement.call(nvr));
        } catch (const NVRError&) {
            // Unrouted requests are answered 404; only where the request went matters here.
        }
        // Copied once, so the reverse iterators stay valid during the search.
        auto sent = recorder.requests();
        // Walks back from the newest request to index before and takes the newest one not aimed at
        // the type path. Example: with before = 3 and this call sending the type lookup then a
        // POST, sent holds 5, and the search sees index 4 (the POST) first.
        auto request = std::find_if(sent.rbegin(), sent.rend() - static_cast<std::ptrdiff_t>(before),
                                    [](const auto& r) { return r.path != service_testing::kAcmeTypePath; });
        // ASSERT stops the whole test at the first row that sent nothing, since dereferencing the
        // end iterator would be invalid.
        ASSERT_NE(request, sent.rend() - static_cast<std::ptrdiff_t>(before)) << requirement.name << ": no request";
        EXPECT_EQ(request->method, requirement.method) << requirement.name;
        EXPECT_EQ(request->path, requirement.path) << requirement.name;
    }
}

// Basic mode, with no routes scripted, so any request would be visible in the count checked below.
TEST_F(ServiceConformanceTest, TheOperationsWithoutARouteKeepTheirFixedAnswers) {
    auto service = makeService(CredentialMode::basic);
    NVRService& nvr = *service;

    // Refused locally with operationNotAllowed and a fixed text, never as a network failure.
    auto refused = errorOf(nvr.createInvite());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Kind::operationNotAllowed);
    EXPECT_EQ(refused->text(), "Daemon not available");

    auto statuses = nvr.cameraStatusUpdates();
    // The stream ends at once: its first next yields nullopt.
    EXPECT_EQ(run(statuses.next()), std::nullopt);

    // Neither operation above sent a request; both answered without the recorder.
    EXPECT_EQ(recorder.requestCount(), 0u);
    // Still unknown because no request has succeeded or failed yet.
    EXPECT_EQ(run(nvr.reachability()), ReachabilityState::unknown());
    // Both constants come straight from settingsFor: nvrId 1 and name "Test NVR".
    EXPECT_EQ(nvr.nvrId(), 1);
    EXPECT_EQ(nvr.name(), "Test NVR");
}

TEST_F(ServiceConformanceTest, TheConstantsAndTheReachabilityFeedAnswerWhileARequestStalls) {
    // listCameras never gets a reply, so its coroutine stays suspended until cancelled.
    recorder.on("GET", "/vtnvr/devices", ScriptedReply::stallForever());
    auto service = makeService(CredentialMode::basic);
    NVRService& nvr = *service;

    // Set by the spawn completion handler however the task ends, so the test can wait for it
    // before its locals and the fixture go away.
    std::promise<void> stalledEnded;
    // The coroutine lambda is invoked at once with nvr, handing spawn an awaitable; the exception
    // pointer it ends with is ignored.
    auto stalled = platform::spawn(
        group.executor(), [](NVRService& nvr) -> asio::awaitable<void> { co_await nvr.listCameras(); }(nvr),
        [&](std::exception_ptr) { stalledEnded.set_value(); });
    // Waits until the stalled request has reached the recorder, so the checks below really run
    // while a request is in flight.
    ASSERT_TRUE(recorder.waitForRequests(1));

    EXPECT_EQ(nvr.nvrId(), 1);
    EXPECT_EQ(nvr.name(), "Test NVR");
    auto updates = nvr.reachabilityUpdates();
    // The feed's first value is the current state, still unknown, since the stalled request has
    // neither succeeded nor failed.
    EXPECT_EQ(run(updates.next()), ReachabilityState::unknown());

    // Cancels the stalled task, then blocks until its handler has run; otherwise the handler could
    // touch stalledEnded after it is destroyed.
    stalled.cancel();
    stalledEnded.get_future().get();
}

} // namespace
