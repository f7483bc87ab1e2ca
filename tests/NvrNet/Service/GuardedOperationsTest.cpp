/*
 * Checks, for four credential modes, how a service that has been marked offline treats a fixed
 * list of operations. guardedOperations pairs each operation's name with a call, and discarding
 * wraps each call so that every result type fits one awaitable<void> signature. The test marks one
 * service offline and then runs every call in turn on that same service. It compares
 * recorder.requestCount before and after each call. In modes where service_testing::tracks is
 * true, each call must throw notConnected and send nothing; in the others each call must send
 * exactly one request.
 */
#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/DriverDetectorState.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "ServiceFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using nvr::NVRError;
using nvr::OldHttpService;
using nvr::GlobalID::pack;
using service_testing::CredentialMode;
using service_testing::ServiceFixture;
using Kind = NVRError::Kind;

struct GuardedOperation {
    // Used as the failure message, so a broken expectation points at the operation.
    const char* name;
    std::function<asio::awaitable<void>(OldHttpService&)> call;
};

// Copies the operation into a coroutine lambda that awaits it and drops its result, letting
// operations with different return types share one vector.
template <class F> std::function<asio::awaitable<void>(OldHttpService&)> discarding(F operation) {
    return [operation](OldHttpService& service) -> asio::awaitable<void> { co_await operation(service); };
}

std::vector<GuardedOperation> guardedOperations() {
    using S = OldHttpService;
    // One fixed date serves as both ends of each range; the values are never checked, since the
    // request is either refused or answered 404.
    const auto date = platform::Date::fromUnix(0);
    return {
        {"listSeenCameras", discarding([](S& s) { return s.listSeenCameras(); })},
        {"listAvailableVolumes", discarding([](S& s) { return s.listAvailableVolumes(); })},
        {"setDiskRecording", discarding([](S& s) { return s.setDiskRecording("d1", true); })},
        {"removeDisk", discarding([](S& s) { return s.removeDisk("d1"); })},
        {"getSystemInfo", discarding([](S& s) { return s.getSystemInfo(); })},
        {"setPorts", discarding([](S& s) { return s.setPorts(1, 2, nvr::BindScope::all); })},
        {"fetchSystemDiagnostics", discarding([](S& s) { return s.fetchSystemDiagnostics(); })},
        {"getSystem", discarding([](S& s) { return s.getSystem(); })},
        {"updateCloudflareConfig", discarding([](S& s) { return s.updateCloudflareConfig("w", "t"); })},
        {"setRemoteStorageConfig", discarding([](S& s) {
             return s.setRemoteStorageConfig(platform::http::Url::parse("https://a/"), "t", {}, {});
         })},
        {"clearRemoteStorageConfig",
         discarding([](S& s) { return s.setRemoteStorageConfig(std::nullopt, "", {}, {}); })},
        {"fetchCrashReports", discarding([](S& s) { return s.fetchCrashReports(); })},
        {"listCameraStatuses", discarding([](S& s) { return s.listCameraStatuses(); })},
        {"getCameraStatus", discarding([](S& s) { return s.getCameraStatus(pack(1, 1)); })},
        {"cameraBrands", discarding([](S& s) { return s.cameraBrands(); })},
        {"cameraType", discarding([](S& s) { return s.cameraType("Acme.X"); })},
        {"cameraCapabilities", discarding([](S& s) { return s.cameraCapabilities(pack(1, 1)); })},
        {"exportCamerasWithCredentials", discarding([](S& s) { return s.exportCamerasWithCredentials(); })},
        {"autoExportHistory", discarding([](S& s) { return s.autoExportHistory(pack(1, 1)); })},
        {"deleteAutoExportHistory", discarding([](S& s) { return s.deleteAutoExportHistory(1); })},
        {"runAutoExportNow", discarding([](S& s) { return s.runAutoExportNow(pack(1, 1)); })},
        {"autoExportStatus", discarding([](S& s) { return s.autoExportStatus(); })},
        {"setAutoExportDestPath", discarding([](S& s) { return s.setAutoExportDestPath("/x"); })},
        {"listCloudflareSegments", discarding([date](S& s) { return s.listCloudflareSegments("C", date, date); })},
        {"listCloudflareEvents", discarding([date](S& s) { return s.listCloudflareEvents("C", date, date); })},
        {"startDriverDetection", discarding([](S& s) { return s.startDriverDetection("a", {}, {}); })},
        {"driverDetectionState", discarding([](S& s) { return s.driverDetectionState(1); })},
        {"driverDetectionImage", discarding([](S& s) { return s.driverDetectionImage(1, 1); })},
        {"deleteDriverDetection", discarding([](S& s) { return s.deleteDriverDetection(1); })},
    };
}

// Combines the credential-mode parameter with the fixture that supplies makeService, run and the
// recorder.
class GuardedOperationsTest : public ::testing::TestWithParam<CredentialMode>, public ServiceFixture {};

TEST_P(GuardedOperationsTest, OfflineRefusesWithoutTrafficUnlessInTokenModeWithoutTheDaemonFlag) {
    auto service = makeService(GetParam());
    // Marked offline once; the state is shared by every operation in the loop below.
    run(service->markOffline());
    for (const auto& operation : guardedOperations()) {
        // Taken per operation so that each call is judged by its own traffic alone.
        const auto before = recorder.requestCount();
        std::optional<NVRError> error;
        // Only NVRError is caught; any other exception escapes and fails the test.
        try {
            run(operation.call(*service));
        } catch (const NVRError& caught) {
            error = caught;
        }
        if (service_testing::tracks(GetParam())) {
            ASSERT_TRUE(error) << operation.name;
            EXPECT_EQ(error->kind(), Kind::notConnected) << operation.name;
            EXPECT_EQ(recorder.requestCount(), before) << operation.name;
        } else {
            // Every route answers 404 here; what matters is that the request went out.
            EXPECT_EQ(recorder.requestCount(), before + 1) << operation.name;
        }
    }
}

// The lambda turns each mode into a readable test-name suffix through modeName.
INSTANTIATE_TEST_SUITE_P(Modes, GuardedOperationsTest,
                         ::testing::Values(CredentialMode::basic, CredentialMode::none, CredentialMode::tokenDaemon,
                                           CredentialMode::token),
                         [](const auto& info) { return std::string(service_testing::modeName(info.param)); });

} // namespace
