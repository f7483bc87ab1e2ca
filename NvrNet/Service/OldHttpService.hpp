#pragma once

// The client object for one NVR or one Storage Server daemon: its HTTP and JSON clients, the reachability
// state machine with its failure counting, the request guard around every guarded operation, and the helpers
// that the operations in the topic files (OldHttpService_<Topic>.cpp) build on.
//
// A serialized object: every operation keeps the service alive until it ends, and all but the guarded ones run
// on the service's strand; between its awaits other operations of the same service may run, so two requests
// can be in flight at once and their bookkeeping runs in the order they finish. A guarded operation runs its
// body beside the strand (where its caller runs, when that is a thread of the service's event-loop group), so
// that concurrent requests do not queue behind each other's TLS, parsing and decoding there: its body touches
// only constants and the reachability state, which a mutex of its own keeps consistent with the strand's
// operations. Bodies that need the strand's other state (the camera-type caches, the streaming pool) run
// inside onService and use runGuardSteps there.
//
// Writing an operation in a topic file:
//
//   asio::awaitable<void> OldHttpService::deleteSchedule(std::int64_t id) {
//       return guarded([this, id]() -> asio::awaitable<void> {        // G1..G4 around the body, on the strand
//           auto url = makeURL("schedule/{}", {routeId(id)});          // foreign id or bad segment: no traffic
//           auto status = co_await sendJSON(url);                      // the DELETE member, body {}
//           if (!status.success) {
//               throw NVRError::operationNotAllowed(status.message);
//           }
//       });
//   }
//
// Reads go through jsonClient().fetch<Record>(jsonClient().makeRequest(url, Method::get)); writes through
// sendJSON; operations whose body carries a password or token call requireConfidentialTransport() first.
// Everything a guarded body throws reaches its caller as an NVRError (other errors through
// HTTPJSONClient::mapError); only network, server, certificate and time-out failures count toward offline.
// A guarded body that awaits another guarded operation (addUser's fallback to listUsers) has a failure there
// counted by both guards; a follow-up request that must count once is sent inline, not through an operation.
// Failures raised before any request (routeId, makeURL, requireConfidentialTransport, an unencodable body)
// are operationNotAllowed, invalidURL or decodingError, which are never counted.

#include "NvrAPI/CameraStatus.hpp"
#include "NvrAPI/CameraType.hpp"
#include "NvrAPI/Event.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrAPI/NVRService.hpp"
#include "NvrAPI/NVRUser.hpp"
#include "NvrAPI/NVRUserRole.hpp"
#include "NvrAPI/PlaybackSession.hpp"
#include "NvrAPI/ReachabilityState.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrLog/Redaction.hpp"
#include "NvrNet/Service/LiveVideoHTTPExecutor.hpp"
#include "NvrNet/Service/ReachabilityFanOut.hpp"
#include "NvrNet/Service/TestClock.hpp"
#include "NvrNet/Transport/CameraTypesClient.hpp"
#include "NvrNet/Transport/HTTPJSONClient.hpp"
#include "NvrNet/Video/BinaryVideoSession.hpp"
#include "NvrNet/Wire/InternetDateFormatter.hpp"
#include "NvrNet/Wire/OperationStatusDTO.hpp"
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvr {

enum class BindScope;
struct AutoExportLogEntry;
struct AutoExportStatus;
struct Camera;
struct CloudArchiveEvent;
struct CloudArchiveSegment;
struct DriverDetectorState;
struct AvailableVolume;
struct CameraSummary;
struct DaemonStatus;
struct DaemonSystemInfo;
struct NVRSystem;
struct SeenCamera;
struct VideoBlock;
struct Event;
struct RecordedFileMetadata;

// The recorder offers no invitations and no camera status feed, so createInvite and cameraStatusUpdates keep
// the interface's answers (a refusal without a request; a stream that ends at once).
class OldHttpService : public NVRService,
                       public platform::SerializedObject,
                       public std::enable_shared_from_this<OldHttpService> {
public:
    // What a service is made from.
    struct Settings {
        std::int32_t nvrId = 0;
        std::string address; // host name or address literal; blanks at the ends are ignored
        std::int32_t port = 0;
        std::string name;
        bool useHTTPS = true;
        std::optional<std::string> username;
        std::optional<std::string> password;
        // Token mode when present (even empty): the user name and password are dropped.
        std::optional<std::string> accessToken;
        // The server is a Storage Server daemon: reachability is tracked even in token mode.
        bool isDaemonProcess = false;
        // The server's DER certificate to trust instead of the system roots.
        std::optional<std::vector<std::uint8_t>> pinnedCertificate;
        std::shared_ptr<TestClock> clock;                   // null: a SystemTestClock
        platform::EventLoopGroup* eventLoopGroup = nullptr; // null: EventLoopGroup::shared()
        // Test seam: applied to the configuration of every HTTP client the service makes, after the service's
        // own settings (address overrides, shorter time-outs).
        std::function<void(platform::http::ClientConfiguration&)> configureClient;
        // Kept for live-video code that wants its own one-call HTTP executor; the service never calls it.
        LiveVideoExecutorFactory liveVideoExecutorFactory;
        // Connect, first-frame and inactivity time-outs of binary video sessions (shorter in tests).
        BinaryVideoTimeouts videoSessionTimeouts;
        // The whole request for a driver detection picture (longer in tests that move full-size pictures).
        std::chrono::milliseconds driverImageTimeout{std::chrono::seconds(5)};
    };

    using QueryItems = std::map<std::string, std::string>;
    using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

    // Failures in a row that make a tracked service offline.
    static constexpr std::int64_t offlineStrikeThreshold = 3;
    static constexpr std::chrono::milliseconds connectTimeout{std::chrono::seconds(5)};
    static constexpr std::chrono::milliseconds readTimeout{std::chrono::seconds(10)};
    // The connect time-outs of pooled streaming clients are clamped to this range.
    static constexpr std::chrono::milliseconds minimumStreamingConnectTimeout{300};
    static constexpr std::chrono::milliseconds maximumStreamingConnectTimeout{2000};

    // Fails with NVRError: invalidURL carrying the assembled text when no base URL can be formed from the
    // address and port; operationNotAllowed when the service would send "Authorization" over plain HTTP to a
    // host that is not this computer.
    static std::shared_ptr<OldHttpService> make(Settings settings);

    // Shuts the main client and every pooled streaming client down at once.
    ~OldHttpService();

    OldHttpService(const OldHttpService&) = delete;
    OldHttpService& operator=(const OldHttpService&) = delete;

    // ---- Constants, readable from any thread without waiting ----
    std::int32_t nvrId() const override { return nvrId_; }
    std::string name() const override { return name_; }
    const std::optional<std::string>& accessToken() const { return accessToken_; }
    std::int32_t port() const { return port_; }
    bool useHTTPS() const { return useHTTPS_; }
    bool isDaemonProcess() const { return isDaemonProcess_; }
    const std::optional<std::vector<std::uint8_t>>& pinnedCertificate() const { return pinnedCertificate_; }
    // The normalised host, IPv6 in brackets: "127.0.0.1", "Server.Local", "[fe80::1]".
    const std::string& host() const { return host_; }
    // scheme "://" host ":" port "/vtnvr".
    const std::string& baseURL() const { return baseURL_; }
    const std::shared_ptr<TestClock>& clock() const { return clock_; }
    platform::EventLoopGroup& eventLoopGroup() const { return *eventLoopGroup_; }
    // The trust every TLS client of this service uses: the pin when it is one DER certificate; without a pin
    // the system roots with the host name, or any certificate toward a loopback host; with a pin that is not
    // DER, the system roots.
    const platform::tls::TrustPolicy& tlsConfig() const { return tlsConfig_; }
    // Reachability is tracked without a token, or with the daemon flag.
    bool tracksReachability() const { return !accessToken_ || isDaemonProcess_; }

    // Every later reachability change, as a stream of the caller's own keeping the newest 4. The first caller
    // also gets the initial state and whatever changed before it asked. markOffline() ends them all.
    platform::AsyncStream<ReachabilityState> reachabilityUpdates() override;

    // ---- Operations on the service ----
    asio::awaitable<bool> isConnected() override;
    asio::awaitable<ReachabilityState> reachability() override;
    asio::awaitable<std::optional<std::string>> capturedTLSFingerprint(); // nothing sets it yet
    asio::awaitable<std::optional<std::int64_t>> capturedTLSExpiration(); // nothing sets it yet
    // Token mode without the daemon flag: one system-information fetch, failures ignored. Otherwise nothing
    // while online, else a probe (unknown becomes probing) whose NVRError is passed on.
    asio::awaitable<void> connect() override;
    // Never fails: false on any failure.
    asio::awaitable<bool> ping() override;
    // offline(network) and the end of every reachability stream; nothing in token mode without the daemon flag.
    asio::awaitable<void> markOffline() override;
    // markOffline(), then the main client and every pooled streaming client shut down; never fails. The
    // requests it ends, and any failure after it, are not counted toward offline and log no warning; a success
    // that completes after it has begun leaves the state offline. From then on the video export and the binary
    // video sessions are refused as guarded operations are (refuseAfterShutdown), sending nothing.
    asio::awaitable<void> shutdown() override;
    // The system-information fetch with success and failure bookkeeping, without the offline refusal.
    asio::awaitable<NVRSystem> refreshSystemInfo();

    // User accounts (OldHttpService_Users.cpp).
    asio::awaitable<std::vector<NVRUser>> listUsers() override;
    asio::awaitable<NVRUser> addUser(NVRUser user) override;
    asio::awaitable<NVRUser> updateUser(NVRUser user) override;
    asio::awaitable<void> deleteUser(std::int64_t id) override;

    // Storage Server daemon (OldHttpService_StorageDaemon.cpp). getStatus, getCameraSummary and setRemoteAccess
    // go below "/v1/" outside the guard: they are sent while offline and never count. Their failures: transport
    // networkError, a non-2xx status serverError(status) with the body unread, an undecodable reply
    // decodingError. Refusals are operationNotAllowed("setDiskRecording failed: " + message, and so on).
    asio::awaitable<DaemonStatus> getStatus() override;
    asio::awaitable<std::vector<SeenCamera>> listSeenCameras() override;
    asio::awaitable<CameraSummary> getCameraSummary(std::string uuid) override;
    asio::awaitable<std::vector<AvailableVolume>> listAvailableVolumes() override;
    asio::awaitable<void> setDiskRecording(std::string id, bool isRecording) override;
    asio::awaitable<void> removeDisk(std::string id) override;
    // Guarded; a reply that is not a daemon system document is a counted networkError.
    asio::awaitable<DaemonSystemInfo> getSystemInfo() override;
    asio::awaitable<void> setPorts(std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                   std::optional<BindScope> bindScope) override;
    asio::awaitable<void> setRemoteAccess(bool enabled) override;

    // System configuration (OldHttpService_System.cpp), all guarded. The two changes carry their fixed
    // sentence alone when refused; both carry secrets, so plain HTTP to another computer is refused.
    asio::awaitable<std::string> fetchSystemDiagnostics() override;
    asio::awaitable<NVRSystem> getSystem() override;
    asio::awaitable<void> updateCloudflareConfig(std::string workerUrl, std::string authToken) override;
    // An absent URL removes the setting (a DELETE with "{}"), whatever the other arguments are.
    asio::awaitable<void> setRemoteStorageConfig(std::optional<platform::http::Url> url, std::string token,
                                                 std::optional<std::vector<std::uint8_t>> certDer,
                                                 std::optional<std::string> uuid) override;
    asio::awaitable<CrashReportList> fetchCrashReports() override;

    // Camera statuses (OldHttpService_Status.cpp). Listing keys that are not 32-bit integers are skipped; ids
    // that collide ("07", "+7", "7") keep the entry that comes last in the reply.
    asio::awaitable<std::map<std::int64_t, CameraStatus>> listCameraStatuses() override;
    asio::awaitable<CameraStatus> getCameraStatus(std::int64_t cameraId) override;

    // The camera-type catalogue (OldHttpService_CameraTypes.cpp). Brands and types once fetched are answered
    // from the service's cache, before the guard, for the service's lifetime.
    asio::awaitable<std::map<std::string, CameraBrand>> cameraBrands() override;
    asio::awaitable<std::optional<CameraTypeValue>> cameraType(std::string name) override;
    asio::awaitable<CameraTypeValue> cameraCapabilities(std::int64_t cameraId) override;

    // ---- Cameras, schedules, motion regions, storage, snapshots, discovery, uploads and PTZ ----
    // All guarded except updateStorageLocation. Every record id that goes into a route passes routeId first,
    // so an id of another NVR fails before any traffic and is not counted.

    // Cameras (OldHttpService_Cameras.cpp). getCamera answers none when the recorder answers 404, and that
    // counts as a success. Add and update complete the camera from its type through cameraType, whose own
    // guard counts a failed lookup once more, and carry the camera's password, so plain HTTP to another
    // computer is refused. An add whose write succeeded but whose read-back failed answers with the camera as
    // sent and the new id (the camera exists: failing would invite a duplicate); that failure is counted once.
    // A created id beyond 32 bits is read back as given, and there the read-back's failure is the answer.
    asio::awaitable<std::vector<Camera>> listCameras() override;
    asio::awaitable<std::vector<Camera>> listCamerasIncludingUpload() override;
    asio::awaitable<std::optional<Camera>> getCamera(std::int64_t id) override;
    asio::awaitable<Camera> addCamera(Camera camera) override;
    asio::awaitable<Camera> updateCamera(Camera camera) override;
    asio::awaitable<void> deleteCamera(std::int64_t id) override;

    // Schedules (OldHttpService_Schedules.cpp). A created number outside 32 bits fails with serverError(500)
    // without a read-back; a failed read-back answers with the schedule as sent and its new id, counted once.
    // updateSchedule answers with its argument. Refusals carry the recorder's message alone.
    asio::awaitable<std::vector<ScheduleValue>> listSchedules() override;
    asio::awaitable<ScheduleValue> getSchedule(std::int64_t id) override;
    asio::awaitable<ScheduleValue> addSchedule(ScheduleValue schedule) override;
    asio::awaitable<ScheduleValue> updateSchedule(ScheduleValue schedule) override;
    asio::awaitable<void> deleteSchedule(std::int64_t id) override;

    // Motion regions and storage (OldHttpService_MotionStorage.cpp). Regions are normalised both ways (a
    // configuration with nothing usable is sent as {}); a region read answered 404 fails. Storage records that
    // do not convert are left out. updateStorageLocation always fails with transientFailure("Not Implemented"),
    // without guard or traffic.
    asio::awaitable<MotionROIConfiguration> getMotionROIConfiguration(std::int64_t cameraId) override;
    asio::awaitable<void> updateMotionROIConfiguration(std::int64_t cameraId,
                                                       MotionROIConfiguration configuration) override;
    asio::awaitable<void> deleteMotionROIConfiguration(std::int64_t cameraId) override;
    // Since defaultStorageUsageStart.
    asio::awaitable<std::vector<StorageUsage>> storageUsage() override;
    asio::awaitable<std::vector<StorageUsage>> storageUsage(std::string start);
    asio::awaitable<std::vector<StorageLocation>> listStorageLocations() override;
    asio::awaitable<void> updateStorageLocation(std::int64_t id, bool isEnabled) override;
    static constexpr std::string_view defaultStorageUsageStart = "2013-02-13T18:42:51Z";

    // Live snapshot and network discovery (OldHttpService_LiveImage.cpp). The snapshot is a hand-built GET
    // with "Authorization" alone and its own time-out; only 200 passes, the body is capped at liveImageMaxBytes
    // (announced or received), and the media type is the first "content-type" value, else "image/jpeg".
    asio::awaitable<LiveImage> liveImage(std::int64_t cameraId) override;
    asio::awaitable<DiscoveredNetworkDevices> discoverNetworkCameras() override;
    static constexpr std::size_t liveImageMaxBytes = 5'242'880;
    static constexpr std::chrono::milliseconds liveImageTimeout{std::chrono::seconds(5)};

    // Upload devices, log and queue below "/upload/" at the server root (OldHttpService_UploadCameras.cpp),
    // guarded like the routes below the base path. The two writes carry the camera's password (plain HTTP to
    // another computer is refused) and are answered without a read-back; a created id outside 32 bits fails
    // with serverError(500).
    asio::awaitable<Camera> addUploadCamera(Camera camera) override;
    asio::awaitable<Camera> updateUploadCamera(Camera camera) override;
    asio::awaitable<UploadLogResponse> fetchSSUploadLog(std::int64_t limit) override;
    asio::awaitable<UploadQueueState> fetchSSUploadQueue() override;
    // "/upload/" + route at the server root, segments as makeURL puts them in.
    std::string makeUploadURL(std::string_view route, const std::vector<std::string>& segments = {}) const;

    // PTZ (OldHttpService_PTZ.cpp). Presets are listed through the JSON client; the nine commands are hand-built
    // requests without a body whose status alone decides (sendPTZRequest). Free texts (preset names and ids,
    // auxiliary data) go into the query or one path segment encoded, never adding items or segments.
    asio::awaitable<std::vector<PTZPreset>> listPTZPresets(std::int64_t cameraId) override;
    asio::awaitable<void> gotoPTZPreset(std::int64_t cameraId, std::string presetId) override;
    asio::awaitable<void> setPTZPreset(std::int64_t cameraId, std::string name) override;
    asio::awaitable<void> removePTZPreset(std::int64_t cameraId, std::string presetId) override;
    asio::awaitable<void> executePTZCommand(std::int64_t cameraId, PTZCommand command) override;
    asio::awaitable<void> performPTZAbsolute(std::int64_t cameraId, double pan, double tilt, double zoom) override;
    asio::awaitable<void> performPTZRelative(std::int64_t cameraId, double pan, double tilt, double zoom) override;
    asio::awaitable<void> gotoPTZHome(std::int64_t cameraId) override;
    asio::awaitable<void> setPTZHome(std::int64_t cameraId) override;
    asio::awaitable<void> sendPTZAuxiliary(std::int64_t cameraId, std::string data) override;
    static constexpr std::chrono::milliseconds ptzRequestTimeout{std::chrono::seconds(5)};

    // ---- End of cameras ... PTZ ----

    // Every camera with the user name and password the recorder keeps for it (OldHttpService_CameraExport.cpp).
    // Guarded; refused over plain HTTP to another computer, as it carries secrets.
    asio::awaitable<std::vector<Camera>> exportCamerasWithCredentials() override;

    // The recorder's Daily Export (OldHttpService_DailyExport.cpp), all guarded. Camera ids are checked to be
    // this server's before their recorder number is sent.
    asio::awaitable<std::vector<AutoExportLogEntry>> autoExportHistory(std::optional<std::int64_t> cameraId) override;
    asio::awaitable<void> deleteAutoExportHistory(std::int64_t id) override;
    asio::awaitable<void> runAutoExportNow(std::int64_t cameraId) override;
    asio::awaitable<AutoExportStatus> autoExportStatus() override;
    asio::awaitable<void> setAutoExportDestPath(std::string path) override;

    // The cloud archive of one camera (OldHttpService_CloudArchive.cpp), guarded. A start or end whose
    // milliseconds since 1970 are not finite or beyond 64 bits fails with invalidURL before any traffic.
    asio::awaitable<std::vector<CloudArchiveSegment>>
    listCloudflareSegments(std::string cameraUUID, platform::Date start, platform::Date end) override;
    asio::awaitable<std::vector<CloudArchiveEvent>> listCloudflareEvents(std::string cameraUUID, platform::Date start,
                                                                         platform::Date end) override;

    // Driver detection (OldHttpService_DriverDetection.cpp), guarded. The picture must answer exactly 200 and
    // stay within driverImageMaxBytes.
    asio::awaitable<std::int64_t> startDriverDetection(std::string address, std::optional<std::string> username,
                                                       std::optional<std::string> password) override;
    asio::awaitable<DriverDetectorState> driverDetectionState(std::int64_t detectorId) override;
    asio::awaitable<std::vector<std::uint8_t>> driverDetectionImage(std::int64_t detectorId,
                                                                    std::int64_t driverId) override;
    asio::awaitable<void> deleteDriverDetection(std::int64_t detectorId) override;
    static constexpr std::size_t driverImageMaxBytes = 10'485'760;

    // ---- Event feed (OldHttpService_Events.cpp) and video export (OldHttpService_VideoExport.cpp) ----
    // Neither goes through the request guard: both run while offline and never touch the reachability.

    // An endless feed of the recorder's events: over the event web socket when the recorder offers it (as its
    // system information says; fetched once first when never fetched), else by polling "events/". Never fails.
    // The stream ends normally when its reader stops, with accessDenied or operationNotAllowed when the
    // recorder refuses; every other failure is logged and retried after a growing pause (0.5 s up to 30 s).
    asio::awaitable<platform::AsyncThrowingStream<Event>> events() override;
    // The two producers; call on the strand. Each runs in a startTask task that the stream's end cancels.
    platform::AsyncThrowingStream<Event> eventsViaPolling();
    platform::AsyncThrowingStream<Event> eventsViaWebSocket();
    // One socket connection, yielding its events. Returns normally only when its task is cancelled (after a
    // close with 1001); otherwise fails with what ended it, a server's close included.
    asio::awaitable<void> runWebSocketEventSession(platform::AsyncThrowingStream<Event>::Continuation continuation,
                                                   const InternetDateFormatter& decoder);
    // ws:// (wss:// with HTTPS) host:port/vtnvr/ws/live.
    std::optional<std::string> webSocketEventsURL() const;
    static constexpr std::chrono::milliseconds eventSocketRequestTimeout{std::chrono::seconds(60)};

    // GET "video/export/<camera>" streamed: the announced size and the body in chunks as they arrive. Fails
    // before the body with accessDenied (401, 403), serverError(status), cameraNotFound (a 2xx that is not
    // video/...), or the transport failure mapped; invalidURL before any request for a duration that is not a
    // finite number within 64 bits or a scheduleId outside 32 bits. Each failure is logged here. After shutdown()
    // it is refused without a request or a log line (refuseAfterShutdown).
    asio::awaitable<ExportedVideoStream> streamExportVideo(std::int64_t cameraId, platform::Date start, double duration,
                                                           std::optional<std::int64_t> timelapseInterval,
                                                           std::optional<std::int64_t> scheduleId,
                                                           std::optional<std::int64_t> fps,
                                                           std::optional<std::int64_t> maxFileSize) override;
    static constexpr std::chrono::milliseconds exportConnectTimeout{std::chrono::seconds(2)};
    static constexpr std::chrono::milliseconds exportRequestTimeout{std::chrono::seconds(1800)};

    // The live-video executor factory the service was given (never called by the service).
    const LiveVideoExecutorFactory& liveVideoExecutorFactory() const { return liveVideoExecutorFactory_; }
    // ---- end of event feed and video export ----
    // ---- Binary video sessions and recorded video (OldHttpService_BinaryVideo.cpp, OldHttpService_Playback.cpp)
    // The session operations run on the strand but outside the request guard: they are sent while offline and
    // never counted. Camera and event ids must be this server's (routeId).

    // A binary video session on `requestPath` (path and query, sent verbatim) with this service's host, port,
    // credentials and TLS trust; frames go to `receiver` on the session's own strand. Fails with connectionFailed;
    // after shutdown() it is refused without a connection (refuseAfterShutdown).
    asio::awaitable<std::shared_ptr<LiveVideoSession2>>
    openBinarySession(std::string requestPath, std::shared_ptr<LiveVideoStreamReceiver> receiver,
                      std::int64_t protocolVersion);
    // Live video of one camera, protocol version 3.
    asio::awaitable<std::shared_ptr<LiveVideoSession2>>
    liveVideo2(std::int64_t cameraId, std::shared_ptr<LiveVideoStreamReceiver> receiver) override;
    // Recorded playback as events (protocol version 2); ending or dropping the event stream stops the session.
    asio::awaitable<PlaybackSession> openPlaybackSession(std::string requestPath);
    // The header of a binary session's request: "Bearer " + token when there is a token (even an empty one),
    // else "Basic " + Base64(user:password) for a non-empty user name with a password, else none.
    std::optional<std::pair<std::string, std::string>> videoAuthorizationHeader() const;

    // "/vtnvr/video/rec/video/<camera>?v=2&start=…&speed=%.1f&h264=1[&duration=%.3f][&tl=1][&session=UUID]", the
    // query in exactly this order.
    static std::string playbackRequestPath(std::int32_t cameraId, platform::Date start, std::optional<double> duration,
                                           double speed, std::optional<platform::Uuid> sessionId);

    // Guarded JSON reads and the delete. A duration that is not finite (or, for listEvents, beyond 64 bits)
    // fails with invalidURL before any request. An unreadable span listing is decodingError like any other reply.
    asio::awaitable<std::vector<VideoBlock>> listRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                               double duration) override;
    asio::awaitable<std::vector<Event>> listEvents(std::int64_t cameraId, platform::Date start, double duration,
                                                   std::int64_t count) override;
    // Fails with operationNotAllowed(message) when the recorder reports the delete as unsuccessful.
    asio::awaitable<void> deleteVideo(std::int64_t cameraId, platform::Date start, platform::Date end) override;
    // Unguarded; a speed or duration that is not finite fails with invalidURL before any connection.
    asio::awaitable<PlaybackSession> streamRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                         std::optional<double> duration, double speed) override;
    asio::awaitable<std::shared_ptr<LiveVideoSession2>>
    streamRecordedVideo2(std::int64_t cameraId, platform::Date start, std::optional<double> duration, double speed,
                         std::optional<platform::Uuid> sessionId,
                         std::shared_ptr<LiveVideoStreamReceiver> receiver) override;
    // Newest first; a count below 2 asks for 1.
    asio::awaitable<std::vector<RecordedFileMetadata>> listRecentRecordedFiles(std::int64_t cameraId,
                                                                               std::int64_t count) override;
    // Direct downloads: only 200 passes (serverError(status) otherwise), bodies within the caps below (a larger
    // one, announced or received, is networkError).
    asio::awaitable<std::vector<std::uint8_t>> downloadRecordedFile(std::int64_t cameraId,
                                                                    std::uint64_t fileId) override;
    asio::awaitable<std::vector<std::uint8_t>> getEventThumbnail(std::int64_t eventId) override;
    static constexpr std::size_t recordedFileMaxBytes = 75'497'472;
    static constexpr std::size_t eventThumbnailMaxBytes = 5'242'880;
    static constexpr std::chrono::milliseconds recordedFileTimeout{std::chrono::seconds(60)};
    static constexpr std::chrono::milliseconds eventThumbnailTimeout{std::chrono::seconds(5)};
    // ---- End of binary video sessions and recorded video

    // "/v1/" + path below the server root, `path` being the program's own route ("/" separates segments).
    std::string makeDaemonURL(std::string_view path, const std::vector<std::string>& segments = {}) const;
    // The time-out of every hand-built daemon request.
    static constexpr std::chrono::milliseconds daemonRequestTimeout{std::chrono::seconds(10)};

    // ---- Helpers for the operations (and their tests) ----

    // Runs the operation made by `makeOperation()` on the strand, keeping the service alive until it ends.
    template <class MakeOperation> auto onService(MakeOperation makeOperation);

    // The request guard around an operation, keeping the service alive until it ends. The operation runs
    // inline when the caller runs on a thread of the service's event-loop group, else on a strand of its own
    // there (never on the caller's thread, which may be the GUI's); it may touch only constants and the
    // reachability state (fetchSystemInfo, recordSuccess and recordFailure).
    //   G1  a tracked service that is offline fails at once with notConnected, sending nothing;
    //   G2  the operation runs;
    //   G3  on success (tracked): the failure count is reset and the state becomes online(last known role)
    //       (not once shutdown() has begun);
    //   G4  on failure: the error becomes an NVRError (HTTPJSONClient::asNVRError); tracked services count
    //       network, server, certificate and time-out failures, and accessDenied makes them unauthorized
    //       (none of this once shutdown() has begun, nor for the cancellation of a task its caller cancelled).
    template <class MakeOperation> auto guarded(MakeOperation makeOperation);
    // G2 to G4 without the refusal of G1 (what refreshSystemInfo, connect and ping use), on the strand.
    template <class MakeOperation> auto withBookkeeping(MakeOperation makeOperation);

    // A URL below the base path: `route` is the program's own fixed path ("users/{}", "status/camera/"), whose
    // "/" separate segments; each "{}" in it takes the next of `segments`, outside values put in as exactly
    // one percent-encoded segment each ("/" and "%" included). Query items follow sorted by name, names and
    // values encoded (see Platform/Text/UrlEncoding.hpp). A segment that is empty, "." or ".." fails with
    // invalidURL; as a guarded body's failure it is not counted and nothing is sent.
    std::string makeURL(std::string_view route, const std::vector<std::string>& segments = {},
                        const QueryItems& query = {}) const;
    // The same below the server root (scheme, host and port without "/vtnvr").
    std::string makeRootURL(std::string_view route, const std::vector<std::string>& segments = {},
                            const QueryItems& query = {}) const;

    // The route form of a record id (GlobalID): its low 32 bits as signed decimal, once its upper 32 bits have
    // been checked to be this service's nvrId. A record of another NVR fails with operationNotAllowed naming the
    // id, before any traffic; as a guarded body's failure it is not counted.
    std::string routeId(std::int64_t globalId) const;

    // Fails with operationNotAllowed, before any traffic, when requests go over plain HTTP to a host that is
    // not this computer. Call it first in every operation whose body carries a password or token.
    void requireConfidentialTransport() const;

    // The id of a created record from the server's status: operationNotAllowed(message) when the status says
    // the write failed; serverError(500) when it carries no whole decimal number within 64 bits.
    static std::int64_t createdId(const OperationStatusDTO& status);
    // operationNotAllowed(prefix + the server's message) when the status says the change was refused.
    static void requireSuccess(const OperationStatusDTO& status, std::string_view prefix) {
        if (!status.success) {
            throw NVRError::operationNotAllowed(std::string(prefix) + status.message);
        }
    }
    // A JSON array of records, decoded in order; anything else throws (decodingError through fetch).
    template <class T>
    static std::vector<T> arrayFromJson(const boost::json::value& json, T (*decode)(const boost::json::value&)) {
        std::vector<T> items;
        for (const auto& element : json.as_array()) {
            items.push_back(decode(element));
        }
        return items;
    }

    // Sends `body` as JSON with `method` and reads the reply as `Reply`, without judging it: "Authorization"
    // as the JSON client gives it, then "Content-Type: application/json", then `extraHeaders` in order. `Body`
    // is a boost::json value or object, or a record with a `toJson` found by argument-dependent lookup. A body
    // that cannot be encoded (a non-finite number, text that is not UTF-8) fails with decodingError and nothing
    // is sent. Other failures are those of HTTPJSONClient::fetch.
    template <class Reply = OperationStatusDTO, class Body>
    asio::awaitable<Reply> sendJSON(std::string url, platform::http::Method method, Body body,
                                    ExtraHeaders extraHeaders = {});
    // The DELETE member: the body {}, no extra headers.
    asio::awaitable<OperationStatusDTO> sendJSON(std::string url);

    // GET "system/system" as NVRSystem, without guard or bookkeeping; a success refreshes the last known role,
    // eventsAPISupported and hasFetchedSystemInfo. Call on the strand or inside a guarded body.
    asio::awaitable<NVRSystem> fetchSystemInfo();

    // The pooled client for streamed downloads with this connect time-out, clamped to 300 ms .. 2 s (whole
    // milliseconds); made on first use, no read or write time-out. Call on the strand.
    std::shared_ptr<platform::http::Client> streamingClient(std::chrono::nanoseconds connectTimeout);

    // Starts `task` on the service's strand, keeping the service alive until the task ends. Dropping or
    // cancelling the handle cancels the task; `onDone` gets its exception (or null) on that strand.
    platform::TaskHandle startTask(asio::awaitable<void> task, std::function<void(std::exception_ptr)> onDone = {});

    const std::shared_ptr<platform::http::Client>& httpClient() const { return httpClient_; }
    const HTTPJSONClient& jsonClient() const { return jsonClient_; }
    const std::shared_ptr<CameraTypesClient>& typesClient() const { return typesClient_; }
    const Logger& log() const { return log_; }
    // The one formatter of the recorder's internet date-times (fractional seconds), shared by every conversion.
    const InternetDateFormatter& iso8601Decoder() const { return iso8601Decoder_; }

    // Reachability state read by the operations.
    bool eventsAPISupported() const {
        std::lock_guard lock(reachabilityMutex_);
        return eventsAPISupported_;
    }
    bool hasFetchedSystemInfo() const {
        std::lock_guard lock(reachabilityMutex_);
        return hasFetchedSystemInfo_;
    }
    NVRUserRole lastKnownRole() const {
        std::lock_guard lock(reachabilityMutex_);
        return lastKnownRole_;
    }

private:
    explicit OldHttpService(Settings settings);

    // The daemon's hand-built requests on httpClient map their own failures: a client failure is networkError
    // (an NVRError unchanged), a status other than 2xx is serverError(status) with the body unread, and a body
    // read failure is networkError, too many bytes included.
    asio::awaitable<platform::http::Response> executeDirect(platform::http::Request request,
                                                            std::chrono::milliseconds timeout) const;
    static asio::awaitable<std::vector<std::uint8_t>> collectDirect(platform::http::Response& response,
                                                                    std::size_t maxBytes);
    template <class Record, class Result>
    asio::awaitable<std::vector<Result>> cloudListing(std::string_view route, std::string cameraUUID,
                                                      platform::Date start, platform::Date end,
                                                      Record (*decode)(const boost::json::value&));
    template <class T> asio::awaitable<T> daemonRequest(std::string url, T (*decode)(const boost::json::value&));

    // ---- Cameras ... PTZ: private helpers ----
    // One PTZ command: `method` on `url`, no body, "Authorization" alone, ptzRequestTimeout; 2xx passes, 401
    // and 403 are accessDenied, any other status serverError(status); the body is never read.
    asio::awaitable<void> sendPTZRequest(std::string url, platform::http::Method method);
    asio::awaitable<void> ptzCommand(std::int64_t cameraId, QueryItems query);
    // The camera completed from its type (cameraType, then Camera::withDefaults); an unknown type fails.
    asio::awaitable<Camera> withTypeDefaults(const Camera& camera);
    // The read-back that follows a create whose write the guard has already booked as a success: its own
    // success or failure is booked once more, and when it fails the create is answered with `asSent` (the record
    // exists on the recorder; failing would invite the caller to create it again) and a warning is logged.
    template <class T, class ReadBack>
    asio::awaitable<T> readBackAfterCreate(ReadBack readBack, T asSent, std::string_view operation) {
        std::exception_ptr failure;
        try {
            T stored = co_await readBack();
            recordSuccess();
            co_return stored;
        } catch (...) {
            failure = std::current_exception();
        }
        auto error = recordFailure(failure, (co_await asio::this_coro::cancellation_state).cancelled());
        log_.w("[" + maskedForLogging(baseURL_) + "] " + std::string(operation) +
                   ": created, but reading it back failed (" + std::string(NVRError::caseName(error.kind())) + ")",
               __FILE__, "readBackAfterCreate", __LINE__);
        co_return asSent;
    }
    // ---- End of cameras ... PTZ helpers ----

    platform::http::ClientConfiguration clientConfiguration(std::optional<std::chrono::milliseconds> connect,
                                                            std::optional<std::chrono::milliseconds> read) const;
    std::string urlBelow(const std::string& prefix, std::string_view route, const std::vector<std::string>& segments,
                         const QueryItems& query) const;
    platform::http::Request jsonBodyRequest(const std::string& url, platform::http::Method method,
                                            const boost::json::value& body, const ExtraHeaders& extraHeaders) const;

    template <class Body> static boost::json::value jsonBody(const Body& body);

    template <class T, class MakeOperation>
    asio::awaitable<T> runGuardSteps(MakeOperation& makeOperation, bool refuseWhileOffline);
    template <class T, class MakeOperation>
    static asio::awaitable<T> runGuarded(std::shared_ptr<OldHttpService> self, MakeOperation makeOperation);

    // Once shutdown() has begun, what a guarded operation then gets: notConnected while reachability is tracked
    // (the service is offline), else the failure of a request on the shut-down HTTP client. For the operations
    // outside the guard that would otherwise open connections of their own.
    void refuseAfterShutdown() const;
    // G1, G3 and G4, and the step to offline(network) of markOffline, from any thread. `callerCancellation`: the
    // awaiting task's cancellation state when the failure reached the guard; when its caller had cancelled it, the
    // failure that this cancellation itself caused says nothing about the server and is not counted (another
    // failure that came with it is).
    void refuseWhileOffline() const;
    void recordSuccess();
    NVRError recordFailure(std::exception_ptr failure, asio::cancellation_type callerCancellation);
    void markOfflineNow();
    // These three with reachabilityMutex_ held.
    void classifyFailure(const NVRError& error);
    void accumulateStrike(OfflineReason reason);
    void setReachability(ReachabilityState state);

    // Constants.
    std::shared_ptr<TestClock> clock_;
    std::int32_t nvrId_;
    std::string name_;
    bool isDaemonProcess_;
    std::optional<std::string> accessToken_;
    std::optional<std::string> username_;
    std::optional<std::string> password_;
    std::int32_t port_;
    bool useHTTPS_;
    std::string host_;
    std::string rootURL_;
    std::string baseURL_;
    std::optional<std::vector<std::uint8_t>> pinnedCertificate_;
    platform::EventLoopGroup* eventLoopGroup_;
    platform::tls::TrustPolicy tlsConfig_;
    std::function<void(platform::http::ClientConfiguration&)> configureClient_;
    LiveVideoExecutorFactory liveVideoExecutorFactory_;
    BinaryVideoTimeouts videoSessionTimeouts_;
    std::chrono::milliseconds driverImageTimeout_;
    Logger log_{Logger::pellucam("OldHttpService")};
    InternetDateFormatter iso8601Decoder_;
    std::shared_ptr<platform::http::Client> httpClient_;
    HTTPJSONClient jsonClient_;
    std::shared_ptr<CameraTypesClient> typesClient_;
    ReachabilityFanOut reachabilityFeed_;

    // The reachability state: what guarded bodies and the guard itself touch from wherever they run. Held
    // only for a read or an update (and the publication or warning that goes with it), never across an await,
    // so that the order of the updates is the order in which requests finish.
    mutable std::mutex reachabilityMutex_;
    ReachabilityState reachability_;
    NVRUserRole lastKnownRole_ = NVRUserRole::admin;
    bool eventsAPISupported_ = false;
    bool hasFetchedSystemInfo_ = false;
    std::int64_t consecutiveFailures_ = 0;
    // Set once shutdown() begins: from then on nothing changes the state.
    bool shutDown_ = false;

    // Variables, touched only on the strand.
    std::map<std::int64_t, std::shared_ptr<platform::http::Client>> streamingHTTPClientPool_;
    std::optional<std::map<std::string, CameraBrand>> cachedBrands_;
    std::map<std::string, CameraTypeValue> cachedTypes_;
    std::int64_t activeLiveConnections_ = 0;
    std::optional<std::string> capturedTLSFingerprint_;
    std::optional<std::int64_t> capturedTLSExpiration_;
};

// ---- Templates ----

template <class MakeOperation> auto OldHttpService::onService(MakeOperation makeOperation) {
    return serialized(
        [self = shared_from_this(), makeOperation = std::move(makeOperation)]() mutable { return makeOperation(); });
}

template <class MakeOperation> auto OldHttpService::guarded(MakeOperation makeOperation) {
    using T = typename platform::detail::AwaitableValue<std::invoke_result_t<MakeOperation&>>::type;
    return runGuarded<T>(shared_from_this(), std::move(makeOperation));
}

template <class T, class MakeOperation>
asio::awaitable<T> OldHttpService::runGuarded(std::shared_ptr<OldHttpService> self, MakeOperation makeOperation) {
    if (self->eventLoopGroup_->isInLoopThread()) {
        co_return co_await self->runGuardSteps<T>(makeOperation, true);
    }
    co_return co_await platform::detail::awaitOn(asio::make_strand(self->eventLoopGroup_->executor()),
                                                 self->runGuardSteps<T>(makeOperation, true));
}

template <class MakeOperation> auto OldHttpService::withBookkeeping(MakeOperation makeOperation) {
    using T = typename platform::detail::AwaitableValue<std::invoke_result_t<MakeOperation&>>::type;
    return onService(
        [this, makeOperation = std::move(makeOperation)]() mutable { return runGuardSteps<T>(makeOperation, false); });
}

template <class T, class MakeOperation>
asio::awaitable<T> OldHttpService::runGuardSteps(MakeOperation& makeOperation, bool refuse) {
    if (refuse) {
        refuseWhileOffline();
    }
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await makeOperation();
            recordSuccess();
            co_return;
        } else {
            T result = co_await makeOperation();
            recordSuccess();
            co_return result;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The one await allowed here: any other throws at once in a cancelled task, skipping the bookkeeping.
    throw recordFailure(std::move(failure), (co_await asio::this_coro::cancellation_state).cancelled());
}

template <class Body> boost::json::value OldHttpService::jsonBody(const Body& body) {
    if constexpr (std::is_same_v<Body, boost::json::value>) {
        return body;
    } else if constexpr (std::is_same_v<Body, boost::json::object>) {
        return boost::json::value(body);
    } else {
        return toJson(body);
    }
}

template <class Reply, class Body>
asio::awaitable<Reply> OldHttpService::sendJSON(std::string url, platform::http::Method method, Body body,
                                                ExtraHeaders extraHeaders) {
    auto request = jsonBodyRequest(url, method, jsonBody(body), extraHeaders);
    co_return co_await jsonClient_.fetch<Reply>(std::move(request));
}

} // namespace nvr
