#pragma once

#include "NvrAPI/RecordedVideoService.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::http {
struct Url;
}

namespace nvr {

enum class BindScope;
enum class PTZCommand;
class ReachabilityState;
struct AutoExportLogEntry;
struct AutoExportStatus;
struct AvailableVolume;
struct Camera;
struct CameraBrand;
struct CameraStatus;
struct CameraStatusUpdate;
struct CameraSummary;
struct CameraTypeValue;
struct CloudArchiveEvent;
struct CloudArchiveSegment;
struct CrashReportSummary;
struct DaemonStatus;
struct DaemonSystemInfo;
struct DiscoveredNetworkDevices;
struct DriverDetectorState;
struct MotionROIConfiguration;
struct NVRSystem;
struct NVRUser;
struct PTZPreset;
struct ScheduleValue;
struct SeenCamera;
struct StorageLocation;
struct StorageUsage;
struct UploadLogResponse;
struct UploadQueueState;

struct LiveImage {
    std::vector<std::uint8_t> data;
    std::string contentType;
};

struct InviteCode {
    std::string code;
    std::int64_t expiresAt = 0;
};

struct CrashReportList {
    std::vector<CrashReportSummary> crashes;
    std::int64_t totalFound = 0;
};

// Everything the system can ask of one NVR or Storage Server. Operations fail only with NVRError unless
// they say they never fail. The Storage Server, upload, diagnostics and daily-export operations at the end
// have default bodies for implementations without them; those defaults do no I/O and answer at once.
class NVRService : public RecordedVideoService {
public:
    // Connection and reachability.
    virtual std::int32_t nvrId() const = 0;
    virtual std::string name() const = 0;
    virtual asio::awaitable<bool> isConnected() = 0;               // never fails
    virtual asio::awaitable<ReachabilityState> reachability() = 0; // never fails
    // Every later change of the reachability; each call gives a stream of its own.
    virtual platform::AsyncStream<ReachabilityState> reachabilityUpdates() = 0;
    virtual asio::awaitable<void> connect() = 0;
    virtual asio::awaitable<void> markOffline() = 0; // never fails
    virtual asio::awaitable<void> shutdown() = 0;    // never fails; the service is not used afterwards

    // Cameras, schedules and motion regions.
    virtual asio::awaitable<std::optional<CameraTypeValue>> cameraType(std::string name) = 0;
    virtual asio::awaitable<std::map<std::string, CameraBrand>> cameraBrands() = 0;
    virtual asio::awaitable<CameraTypeValue> cameraCapabilities(std::int64_t cameraId) = 0;
    virtual asio::awaitable<std::vector<Camera>> listCameras() = 0;
    virtual asio::awaitable<std::vector<Camera>> listCamerasIncludingUpload() = 0;
    virtual asio::awaitable<std::optional<Camera>> getCamera(std::int64_t id) = 0;
    virtual asio::awaitable<Camera> addCamera(Camera camera) = 0;
    virtual asio::awaitable<Camera> updateCamera(Camera camera) = 0;
    virtual asio::awaitable<void> deleteCamera(std::int64_t id) = 0;
    virtual asio::awaitable<Camera> addUploadCamera(Camera camera) = 0;
    virtual asio::awaitable<Camera> updateUploadCamera(Camera camera) = 0;
    virtual asio::awaitable<std::vector<Camera>> exportCamerasWithCredentials() = 0;
    virtual asio::awaitable<std::vector<ScheduleValue>> listSchedules() = 0;
    virtual asio::awaitable<ScheduleValue> getSchedule(std::int64_t id) = 0;
    virtual asio::awaitable<ScheduleValue> addSchedule(ScheduleValue schedule) = 0;
    virtual asio::awaitable<ScheduleValue> updateSchedule(ScheduleValue schedule) = 0;
    virtual asio::awaitable<void> deleteSchedule(std::int64_t id) = 0;
    virtual asio::awaitable<MotionROIConfiguration> getMotionROIConfiguration(std::int64_t cameraId) = 0;
    virtual asio::awaitable<void> updateMotionROIConfiguration(std::int64_t cameraId,
                                                               MotionROIConfiguration configuration) = 0;
    virtual asio::awaitable<void> deleteMotionROIConfiguration(std::int64_t cameraId) = 0;

    // Storage, live video, events and camera status.
    virtual asio::awaitable<std::vector<StorageUsage>> storageUsage() = 0;
    virtual asio::awaitable<std::vector<StorageLocation>> listStorageLocations() = 0;
    virtual asio::awaitable<void> updateStorageLocation(std::int64_t id, bool isEnabled) = 0;
    virtual asio::awaitable<std::shared_ptr<LiveVideoSession2>>
    liveVideo2(std::int64_t cameraId, std::shared_ptr<LiveVideoStreamReceiver> receiver) = 0;
    virtual asio::awaitable<LiveImage> liveImage(std::int64_t cameraId) = 0;
    // The live event feed; the operation fails only while setting the feed up, the stream may end with any error.
    virtual asio::awaitable<platform::AsyncThrowingStream<Event>> events() = 0;
    // The default stream ends at once: an implementation with a status feed supplies its own.
    virtual platform::AsyncStream<CameraStatusUpdate> cameraStatusUpdates();
    virtual asio::awaitable<std::map<std::int64_t, CameraStatus>> listCameraStatuses() = 0;
    virtual asio::awaitable<CameraStatus> getCameraStatus(std::int64_t cameraId) = 0;

    // Driver detection, system, cloud archive and reachability probe.
    virtual asio::awaitable<std::int64_t> startDriverDetection(std::string address, std::optional<std::string> username,
                                                               std::optional<std::string> password) = 0;
    virtual asio::awaitable<DriverDetectorState> driverDetectionState(std::int64_t detectorId) = 0;
    virtual asio::awaitable<std::vector<std::uint8_t>> driverDetectionImage(std::int64_t detectorId,
                                                                            std::int64_t driverId) = 0;
    virtual asio::awaitable<void> deleteDriverDetection(std::int64_t detectorId) = 0;
    virtual asio::awaitable<DiscoveredNetworkDevices> discoverNetworkCameras() = 0;
    virtual asio::awaitable<NVRSystem> getSystem() = 0;
    virtual asio::awaitable<void> updateCloudflareConfig(std::string workerUrl, std::string authToken) = 0;
    // An absent URL removes the setting.
    virtual asio::awaitable<void> setRemoteStorageConfig(std::optional<platform::http::Url> url, std::string token,
                                                         std::optional<std::vector<std::uint8_t>> certDer,
                                                         std::optional<std::string> uuid) = 0;
    virtual asio::awaitable<std::vector<CloudArchiveSegment>>
    listCloudflareSegments(std::string cameraUUID, platform::Date start, platform::Date end) = 0;
    virtual asio::awaitable<std::vector<CloudArchiveEvent>>
    listCloudflareEvents(std::string cameraUUID, platform::Date start, platform::Date end) = 0;
    virtual asio::awaitable<bool> ping() = 0; // never fails: false on any failure

    // Users and PTZ.
    virtual asio::awaitable<std::vector<NVRUser>> listUsers() = 0;
    virtual asio::awaitable<NVRUser> addUser(NVRUser user) = 0;
    virtual asio::awaitable<NVRUser> updateUser(NVRUser user) = 0;
    virtual asio::awaitable<void> deleteUser(std::int64_t id) = 0;
    virtual asio::awaitable<std::vector<PTZPreset>> listPTZPresets(std::int64_t cameraId) = 0;
    virtual asio::awaitable<void> gotoPTZPreset(std::int64_t cameraId, std::string presetId) = 0;
    virtual asio::awaitable<void> setPTZPreset(std::int64_t cameraId, std::string name) = 0;
    virtual asio::awaitable<void> removePTZPreset(std::int64_t cameraId, std::string presetId) = 0;
    virtual asio::awaitable<void> executePTZCommand(std::int64_t cameraId, PTZCommand command) = 0;
    virtual asio::awaitable<void> performPTZAbsolute(std::int64_t cameraId, double pan, double tilt, double zoom) = 0;
    virtual asio::awaitable<void> performPTZRelative(std::int64_t cameraId, double pan, double tilt, double zoom) = 0;
    virtual asio::awaitable<void> gotoPTZHome(std::int64_t cameraId) = 0;
    virtual asio::awaitable<void> setPTZHome(std::int64_t cameraId) = 0;
    virtual asio::awaitable<void> sendPTZAuxiliary(std::int64_t cameraId, std::string data) = 0;

    // Storage Server, uploads, diagnostics and daily export. Defaults: operationNotAllowed with "Daemon not
    // available" (the upload pair with "Upload log not available" / "Upload queue not available"), an empty
    // diagnostics text, and no crash reports.
    virtual asio::awaitable<DaemonStatus> getStatus();
    virtual asio::awaitable<std::vector<SeenCamera>> listSeenCameras();
    virtual asio::awaitable<CameraSummary> getCameraSummary(std::string uuid);
    virtual asio::awaitable<std::vector<AvailableVolume>> listAvailableVolumes();
    virtual asio::awaitable<void> setDiskRecording(std::string id, bool isRecording);
    virtual asio::awaitable<void> removeDisk(std::string id);
    virtual asio::awaitable<InviteCode> createInvite();
    virtual asio::awaitable<DaemonSystemInfo> getSystemInfo();
    virtual asio::awaitable<void> setPorts(std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                           std::optional<BindScope> bindScope);
    virtual asio::awaitable<void> setRemoteAccess(bool enabled);
    virtual asio::awaitable<UploadLogResponse> fetchSSUploadLog(std::int64_t limit);
    virtual asio::awaitable<UploadQueueState> fetchSSUploadQueue();
    virtual asio::awaitable<std::string> fetchSystemDiagnostics();
    virtual asio::awaitable<CrashReportList> fetchCrashReports();
    virtual asio::awaitable<std::vector<AutoExportLogEntry>> autoExportHistory(std::optional<std::int64_t> cameraId);
    virtual asio::awaitable<void> deleteAutoExportHistory(std::int64_t id);
    virtual asio::awaitable<void> runAutoExportNow(std::int64_t cameraId);
    virtual asio::awaitable<AutoExportStatus> autoExportStatus();
    virtual asio::awaitable<void> setAutoExportDestPath(std::string path);
};

} // namespace nvr
