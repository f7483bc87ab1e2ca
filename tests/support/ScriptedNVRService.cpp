/*
 * Stands in for the NVR service in tests. Calls are logged by name with their arguments, then
 * answered with whatever the test queued under that name with push, so a test scripts its replies
 * first and checks the log afterwards. Queued steps are used in order and the last one repeats.
 * Some operations fall back, when nothing is scripted, to the last published reachability, to
 * doing nothing, or to the interface's own implementation. The publish methods feed the
 * reachability and camera status streams, and shutdown ends them all. One mutex guards the script,
 * the log, the subscriber lists and the stored state.
 */
#include "support/ScriptedNVRService.hpp"

namespace testing_support {

using namespace nvr;

ScriptedNVRService::ScriptedNVRService(std::int32_t nvrId, std::string name) : nvrId_(nvrId), name_(std::move(name)) {}

// Takes the lock so a publish on another thread cannot be walking the lists while they are
// cleared.
ScriptedNVRService::~ScriptedNVRService() {
    // The continuations finish their streams as they go.
    std::lock_guard lock(mutex_);
    reachabilitySubscribers_.clear();
    statusSubscribers_.clear();
}

// Appends to the operation's queue and creates the queue on first use; steps for one name are
// answered in the order they were pushed.
void ScriptedNVRService::push(std::string operation, Step step) {
    std::lock_guard lock(mutex_);
    script_[std::move(operation)].push_back(std::move(step));
}

// Erasing the entry has the same effect as never pushing for that name, so the no-answer path
// applies again. Clearing a name that was never pushed does nothing.
void ScriptedNVRService::clearScript(std::string_view operation) {
    std::lock_guard lock(mutex_);
    if (auto it = script_.find(operation); it != script_.end())
        script_.erase(it);
}

std::optional<ScriptedNVRService::Step> ScriptedNVRService::begin(std::string_view operation, std::any arguments) {
    std::lock_guard lock(mutex_);
    // The call is logged before the script is looked at, so unscripted calls still show up in
    // calls() and callCount().
    calls_.push_back(Call{std::string(operation), std::move(arguments)});
    auto it = script_.find(operation);
    // A missing entry and an empty queue both mean no scripted answer. The caller decides what
    // follows, as events() below does by throwing.
    if (it == script_.end() || it->second.empty())
        return std::nullopt;
    auto& steps = it->second;
    // The last step is copied, not removed, so it answers every later call: after push(A) and
    // push(B), successive calls get A, B, B, B.
    if (steps.size() == 1)
        return steps.front();
    auto step = std::move(steps.front());
    steps.pop_front();
    return step;
}

// Returns a copy of the whole log, so the caller can read it while the service keeps logging.
std::vector<ScriptedNVRService::Call> ScriptedNVRService::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<ScriptedNVRService::Call> ScriptedNVRService::calls(std::string_view operation) const {
    std::lock_guard lock(mutex_);
    std::vector<Call> out;
    // Keeps the log's order among the calls of that one name.
    for (const auto& call : calls_)
        if (call.operation == operation)
            out.push_back(call);
    return out;
}

std::size_t ScriptedNVRService::callCount(std::string_view operation) const {
    // Counts every logged call of that name, whether or not a script answered it.
    return calls(operation).size();
}

void ScriptedNVRService::publishReachability(ReachabilityState state) {
    std::lock_guard lock(mutex_);
    // Stored first, so later unscripted reachability(), isConnected() and ping() calls report it.
    // Then it is yielded to each open subscription while the lock is held.
    reachability_ = state;
    for (const auto& subscriber : reachabilitySubscribers_)
        subscriber.yield(state);
}

void ScriptedNVRService::publishCameraStatusUpdate(CameraStatusUpdate update) {
    std::lock_guard lock(mutex_);
    // Not stored: only subscriptions open at this moment see the update, and one made later gets
    // nothing earlier.
    for (const auto& subscriber : statusSubscribers_)
        subscriber.yield(update);
}

bool ScriptedNVRService::isShutDown() const {
    std::lock_guard lock(mutex_);
    // True from the moment shutdown() is called, even before its awaitable is run.
    return shutDown_;
}

// ---- ThumbnailService, RecordedVideoService ----

asio::awaitable<std::vector<std::uint8_t>> ScriptedNVRService::getEventThumbnail(std::int64_t eventId) {
    // Each method below passes its own name as the script key, so a test pushes under the method's
    // name and finds the call in the log by that name.
    return perform<std::vector<std::uint8_t>>("getEventThumbnail", eventId);
}

asio::awaitable<std::vector<VideoBlock>> ScriptedNVRService::listRecordedVideo(std::int64_t cameraId,
                                                                               platform::Date start, double duration) {
    // Arguments are handed on in parameter order, with the date passed as given.
    return perform<std::vector<VideoBlock>>("listRecordedVideo", cameraId, start, duration);
}

asio::awaitable<std::vector<Event>> ScriptedNVRService::listEvents(std::int64_t cameraId, platform::Date start,
                                                                   double duration, std::int64_t count) {
    return perform<std::vector<Event>>("listEvents", cameraId, start, duration, count);
}

asio::awaitable<void> ScriptedNVRService::deleteVideo(std::int64_t cameraId, platform::Date start, platform::Date end) {
    // A void operation still takes a scripted step, which lets a test make it succeed or fail.
    return perform<void>("deleteVideo", cameraId, start, end);
}

asio::awaitable<PlaybackSession> ScriptedNVRService::streamRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                         std::optional<double> duration, double speed) {
    // The optional duration is passed as is, so an absent duration and a given one stay distinct
    // in the log.
    return perform<PlaybackSession>("streamRecordedVideo", cameraId, start, duration, speed);
}

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
ScriptedNVRService::streamRecordedVideo2(std::int64_t cameraId, platform::Date start, std::optional<double> duration,
                                         double speed, std::optional<platform::Uuid> sessionId,
                                         std::shared_ptr<LiveVideoStreamReceiver> receiver) {
    // The receiver is moved in, so this call keeps no reference to it beyond what perform
    // receives.
    return perform<std::shared_ptr<LiveVideoSession2>>("streamRecordedVideo2", cameraId, start, duration, speed,
                                                       sessionId, std::move(receiver));
}

asio::awaitable<ExportedVideoStream> ScriptedNVRService::streamExportVideo(
    std::int64_t cameraId, platform::Date start, double duration, std::optional<std::int64_t> timelapseInterval,
    std::optional<std::int64_t> scheduleId, std::optional<std::int64_t> fps, std::optional<std::int64_t> maxFileSize) {
    return perform<ExportedVideoStream>("streamExportVideo", cameraId, start, duration, timelapseInterval, scheduleId,
                                        fps, maxFileSize);
}

asio::awaitable<std::vector<RecordedFileMetadata>> ScriptedNVRService::listRecentRecordedFiles(std::int64_t cameraId,
                                                                                               std::int64_t count) {
    return perform<std::vector<RecordedFileMetadata>>("listRecentRecordedFiles", cameraId, count);
}

asio::awaitable<std::vector<std::uint8_t>> ScriptedNVRService::downloadRecordedFile(std::int64_t cameraId,
                                                                                    std::uint64_t fileId) {
    return perform<std::vector<std::uint8_t>>("downloadRecordedFile", cameraId, fileId);
}

// ---- connection and reachability ----

asio::awaitable<bool> ScriptedNVRService::isConnected() {
    // Unscripted, the answer is whether the last published reachability is online; a scripted step
    // takes precedence over that.
    return performOr<bool>("isConnected", [this]() -> asio::awaitable<bool> {
        std::lock_guard lock(mutex_);
        co_return reachability_.isOnline();
    });
}

asio::awaitable<ReachabilityState> ScriptedNVRService::reachability() {
    // Unscripted, it returns the last published state, or the member's starting state if nothing
    // was published.
    return performOr<ReachabilityState>("reachability", [this]() -> asio::awaitable<ReachabilityState> {
        std::lock_guard lock(mutex_);
        co_return reachability_;
    });
}

platform::AsyncStream<ReachabilityState> ScriptedNVRService::reachabilityUpdates() {
    // The stream is made before the lock is taken. After shutdown it is finished at once, so a
    // consumer sees its end instead of waiting.
    auto [stream, continuation] = platform::AsyncStream<ReachabilityState>::makeStream();
    std::lock_guard lock(mutex_);
    // Logged directly with empty arguments, because streams never look at the script.
    calls_.push_back(Call{"reachabilityUpdates", std::tuple<>()});
    if (shutDown_)
        continuation.finish();
    else
        reachabilitySubscribers_.push_back(std::move(continuation));
    return std::move(stream);
}

asio::awaitable<void> ScriptedNVRService::connect() {
    // No fallback: connecting is answered only by what the test scripted.
    return perform<void>("connect");
}

asio::awaitable<void> ScriptedNVRService::markOffline() {
    // Unscripted, marking offline does nothing and leaves the stored reachability unchanged.
    return performOr<void>("markOffline", []() -> asio::awaitable<void> { co_return; });
}

// Not a coroutine, so this block runs when shutdown() is called. Subscriptions end even if the
// returned awaitable is never awaited, and they stay ended if a scripted step makes shutdown fail.
asio::awaitable<void> ScriptedNVRService::shutdown() {
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock before the lists are walked, so a subscription made afterwards
        // is finished at once instead of joining a list that no one will finish.
        shutDown_ = true;
        for (const auto& subscriber : reachabilitySubscribers_)
            subscriber.finish();
        for (const auto& subscriber : statusSubscribers_)
            subscriber.finish();
        // Cleared after finishing, so a later publish yields to no one.
        reachabilitySubscribers_.clear();
        statusSubscribers_.clear();
    }
    return performOr<void>("shutdown", []() -> asio::awaitable<void> { co_return; });
}

// ---- cameras, schedules, motion regions ----

asio::awaitable<std::optional<CameraTypeValue>> ScriptedNVRService::cameraType(std::string name) {
    // The name is moved into the call, since this method owns its copy.
    return perform<std::optional<CameraTypeValue>>("cameraType", std::move(name));
}

asio::awaitable<std::map<std::string, CameraBrand>> ScriptedNVRService::cameraBrands() {
    return perform<std::map<std::string, CameraBrand>>("cameraBrands");
}

asio::awaitable<CameraTypeValue> ScriptedNVRService::cameraCapabilities(std::int64_t cameraId) {
    return perform<CameraTypeValue>("cameraCapabilities", cameraId);
}

// listCameras and listCamerasIncludingUpload are scripted separately, so a test that needs both
// must push under each name.
asio::awaitable<std::vector<Camera>> ScriptedNVRService::listCameras() {
    return perform<std::vector<Camera>>("listCameras");
}

asio::awaitable<std::vector<Camera>> ScriptedNVRService::listCamerasIncludingUpload() {
    return perform<std::vector<Camera>>("listCamerasIncludingUpload");
}

asio::awaitable<std::optional<Camera>> ScriptedNVRService::getCamera(std::int64_t id) {
    return perform<std::optional<Camera>>("getCamera", id);
}

asio::awaitable<Camera> ScriptedNVRService::addCamera(Camera camera) {
    // The camera passed in is what the log records; the reply is whatever step was scripted, not
    // an echo of the argument.
    return perform<Camera>("addCamera", std::move(camera));
}

asio::awaitable<Camera> ScriptedNVRService::updateCamera(Camera camera) {
    return perform<Camera>("updateCamera", std::move(camera));
}

asio::awaitable<void> ScriptedNVRService::deleteCamera(std::int64_t id) {
    return perform<void>("deleteCamera", id);
}

asio::awaitable<Camera> ScriptedNVRService::addUploadCamera(Camera camera) {
    return perform<Camera>("addUploadCamera", std::move(camera));
}

asio::awaitable<Camera> ScriptedNVRService::updateUploadCamera(Camera camera) {
    return perform<Camera>("updateUploadCamera", std::move(camera));
}

asio::awaitable<std::vector<Camera>> ScriptedNVRService::exportCamerasWithCredentials() {
    return perform<std::vector<Camera>>("exportCamerasWithCredentials");
}

asio::awaitable<std::vector<ScheduleValue>> ScriptedNVRService::listSchedules() {
    return perform<std::vector<ScheduleValue>>("listSchedules");
}

// Each schedule operation has its own queue, so a scripted getSchedule does not answer
// listSchedules.
asio::awaitable<ScheduleValue> ScriptedNVRService::getSchedule(std::int64_t id) {
    return perform<ScheduleValue>("getSchedule", id);
}

asio::awaitable<ScheduleValue> ScriptedNVRService::addSchedule(ScheduleValue schedule) {
    return perform<ScheduleValue>("addSchedule", std::move(schedule));
}

asio::awaitable<ScheduleValue> ScriptedNVRService::updateSchedule(ScheduleValue schedule) {
    return perform<ScheduleValue>("updateSchedule", std::move(schedule));
}

asio::awaitable<void> ScriptedNVRService::deleteSchedule(std::int64_t id) {
    return perform<void>("deleteSchedule", id);
}

asio::awaitable<MotionROIConfiguration> ScriptedNVRService::getMotionROIConfiguration(std::int64_t cameraId) {
    return perform<MotionROIConfiguration>("getMotionROIConfiguration", cameraId);
}

asio::awaitable<void> ScriptedNVRService::updateMotionROIConfiguration(std::int64_t cameraId,
                                                                       MotionROIConfiguration configuration) {
    // Both the camera id and the configuration are passed, so a test can check which camera's
    // regions were written.
    return perform<void>("updateMotionROIConfiguration", cameraId, std::move(configuration));
}

asio::awaitable<void> ScriptedNVRService::deleteMotionROIConfiguration(std::int64_t cameraId) {
    return perform<void>("deleteMotionROIConfiguration", cameraId);
}

// ---- storage, live video, events, camera status ----

asio::awaitable<std::vector<StorageUsage>> ScriptedNVRService::storageUsage() {
    return perform<std::vector<StorageUsage>>("storageUsage");
}

asio::awaitable<std::vector<StorageLocation>> ScriptedNVRService::listStorageLocations() {
    // Listing and updating storage locations are separate names, and an update does not change
    // what a later list returns.
    return perform<std::vector<StorageLocation>>("listStorageLocations");
}

asio::awaitable<void> ScriptedNVRService::updateStorageLocation(std::int64_t id, bool isEnabled) {
    return perform<void>("updateStorageLocation", id, isEnabled);
}

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
ScriptedNVRService::liveVideo2(std::int64_t cameraId, std::shared_ptr<LiveVideoStreamReceiver> receiver) {
    return perform<std::shared_ptr<LiveVideoSession2>>("liveVideo2", cameraId, std::move(receiver));
}

asio::awaitable<LiveImage> ScriptedNVRService::liveImage(std::int64_t cameraId) {
    return perform<LiveImage>("liveImage", cameraId);
}

// A coroutine, so nothing below, including the logging in begin(), happens until the returned
// awaitable is run.
asio::awaitable<platform::AsyncThrowingStream<Event>> ScriptedNVRService::events() {
    auto step = begin("events", std::tuple<>());
    // With nothing scripted, awaiting events() throws operationNotAllowed.
    if (!step)
        throw NVRError::operationNotAllowed("No scripted answer for events");
    if (step->kind == Step::Kind::value) {
        // A value step holding a vector of events is replayed: each event is yielded in order and
        // the stream is then finished, so a consumer reads exactly that list and then its end. An
        // empty vector gives a stream that ends at once.
        if (const auto* list = std::any_cast<std::vector<Event>>(&step->payload)) {
            auto [stream, continuation] = platform::AsyncThrowingStream<Event>::makeStream();
            for (const auto& event : *list)
                continuation.yield(event);
            continuation.finish();
            co_return std::move(stream);
        }
    }
    // Any other step, including a value of another type, goes through resolve as for the other
    // operations.
    co_return resolve<platform::AsyncThrowingStream<Event>>("events", *step);
}

platform::AsyncStream<CameraStatusUpdate> ScriptedNVRService::cameraStatusUpdates() {
    auto [stream, continuation] = platform::AsyncStream<CameraStatusUpdate>::makeStream();
    // Same pattern as reachabilityUpdates: logged directly, and finished at once after shutdown,
    // otherwise kept until shutdown or destruction.
    std::lock_guard lock(mutex_);
    calls_.push_back(Call{"cameraStatusUpdates", std::tuple<>()});
    if (shutDown_)
        continuation.finish();
    else
        statusSubscribers_.push_back(std::move(continuation));
    return std::move(stream);
}

asio::awaitable<std::map<std::int64_t, CameraStatus>> ScriptedNVRService::listCameraStatuses() {
    return perform<std::map<std::int64_t, CameraStatus>>("listCameraStatuses");
}

asio::awaitable<CameraStatus> ScriptedNVRService::getCameraStatus(std::int64_t cameraId) {
    return perform<CameraStatus>("getCameraStatus", cameraId);
}

// ---- driver detection, system, cloud archive, ping ----

asio::awaitable<std::int64_t> ScriptedNVRService::startDriverDetection(std::string address,
                                                                       std::optional<std::string> username,
                                                                       std::optional<std::string> password) {
    // Username and password stay optional, so a missing credential and an empty one remain
    // distinct.
    return perform<std::int64_t>("startDriverDetection", std::move(address), std::move(username), std::move(password));
}

asio::awaitable<DriverDetectorState> ScriptedNVRService::driverDetectionState(std::int64_t detectorId) {
    // The detector id is the only argument, so a test polling detection state can count polls with
    // callCount.
    return perform<DriverDetectorState>("driverDetectionState", detectorId);
}

asio::awaitable<std::vector<std::uint8_t>> ScriptedNVRService::driverDetectionImage(std::int64_t detectorId,
                                                                                    std::int64_t driverId) {
    return perform<std::vector<std::uint8_t>>("driverDetectionImage", detectorId, driverId);
}

asio::awaitable<void> ScriptedNVRService::deleteDriverDetection(std::int64_t detectorId) {
    return perform<void>("deleteDriverDetection", detectorId);
}

asio::awaitable<DiscoveredNetworkDevices> ScriptedNVRService::discoverNetworkCameras() {
    return perform<DiscoveredNetworkDevices>("discoverNetworkCameras");
}

asio::awaitable<NVRSystem> ScriptedNVRService::getSystem() {
    return perform<NVRSystem>("getSystem");
}

asio::awaitable<void> ScriptedNVRService::updateCloudflareConfig(std::string workerUrl, std::string authToken) {
    // Both strings are moved in and appear in the log as given.
    return perform<void>("updateCloudflareConfig", std::move(workerUrl), std::move(authToken));
}

asio::awaitable<void> ScriptedNVRService::setRemoteStorageConfig(std::optional<platform::http::Url> url,
                                                                 std::string token,
                                                                 std::optional<std::vector<std::uint8_t>> certDer,
                                                                 std::optional<std::string> uuid) {
    // All four values are handed on in parameter order, the optionals as they arrived.
    return perform<void>("setRemoteStorageConfig", std::move(url), std::move(token), std::move(certDer),
                         std::move(uuid));
}

asio::awaitable<std::vector<CloudArchiveSegment>>
ScriptedNVRService::listCloudflareSegments(std::string cameraUUID, platform::Date start, platform::Date end) {
    // The camera id here is a string, unlike the numeric ids used elsewhere.
    return perform<std::vector<CloudArchiveSegment>>("listCloudflareSegments", std::move(cameraUUID), start, end);
}

asio::awaitable<std::vector<CloudArchiveEvent>>
ScriptedNVRService::listCloudflareEvents(std::string cameraUUID, platform::Date start, platform::Date end) {
    return perform<std::vector<CloudArchiveEvent>>("listCloudflareEvents", std::move(cameraUUID), start, end);
}

asio::awaitable<bool> ScriptedNVRService::ping() {
    // Unscripted, a ping succeeds exactly when the last published reachability is online.
    return performOr<bool>("ping", [this]() -> asio::awaitable<bool> {
        std::lock_guard lock(mutex_);
        co_return reachability_.isOnline();
    });
}

// ---- users and PTZ ----

asio::awaitable<std::vector<NVRUser>> ScriptedNVRService::listUsers() {
    return perform<std::vector<NVRUser>>("listUsers");
}

asio::awaitable<NVRUser> ScriptedNVRService::addUser(NVRUser user) {
    return perform<NVRUser>("addUser", std::move(user));
}

asio::awaitable<NVRUser> ScriptedNVRService::updateUser(NVRUser user) {
    return perform<NVRUser>("updateUser", std::move(user));
}

asio::awaitable<void> ScriptedNVRService::deleteUser(std::int64_t id) {
    // Like the other deletes, it answers only from the script and has no fallback.
    return perform<void>("deleteUser", id);
}

asio::awaitable<std::vector<PTZPreset>> ScriptedNVRService::listPTZPresets(std::int64_t cameraId) {
    return perform<std::vector<PTZPreset>>("listPTZPresets", cameraId);
}

asio::awaitable<void> ScriptedNVRService::gotoPTZPreset(std::int64_t cameraId, std::string presetId) {
    return perform<void>("gotoPTZPreset", cameraId, std::move(presetId));
}

asio::awaitable<void> ScriptedNVRService::setPTZPreset(std::int64_t cameraId, std::string name) {
    return perform<void>("setPTZPreset", cameraId, std::move(name));
}

asio::awaitable<void> ScriptedNVRService::removePTZPreset(std::int64_t cameraId, std::string presetId) {
    return perform<void>("removePTZPreset", cameraId, std::move(presetId));
}

asio::awaitable<void> ScriptedNVRService::executePTZCommand(std::int64_t cameraId, PTZCommand command) {
    // The command value is copied into the call as it stands.
    return perform<void>("executePTZCommand", cameraId, command);
}

asio::awaitable<void> ScriptedNVRService::performPTZAbsolute(std::int64_t cameraId, double pan, double tilt,
                                                             double zoom) {
    // Absolute and relative moves are separate names, so a test can tell which kind was asked for.
    return perform<void>("performPTZAbsolute", cameraId, pan, tilt, zoom);
}

asio::awaitable<void> ScriptedNVRService::performPTZRelative(std::int64_t cameraId, double pan, double tilt,
                                                             double zoom) {
    return perform<void>("performPTZRelative", cameraId, pan, tilt, zoom);
}

asio::awaitable<void> ScriptedNVRService::gotoPTZHome(std::int64_t cameraId) {
    return perform<void>("gotoPTZHome", cameraId);
}

asio::awaitable<void> ScriptedNVRService::setPTZHome(std::int64_t cameraId) {
    return perform<void>("setPTZHome", cameraId);
}

asio::awaitable<void> ScriptedNVRService::sendPTZAuxiliary(std::int64_t cameraId, std::string data) {
    // The auxiliary data string is moved in unchanged.
    return perform<void>("sendPTZAuxiliary", cameraId, std::move(data));
}

// ---- Storage Server, uploads, diagnostics, daily export (interface defaults when unscripted) ----

asio::awaitable<DaemonStatus> ScriptedNVRService::getStatus() {
    // From here on, an unscripted call runs NVRService's own implementation of the same method, so
    // tests only need to script the ones they check.
    return performOr<DaemonStatus>("getStatus", [this] { return NVRService::getStatus(); });
}

asio::awaitable<std::vector<SeenCamera>> ScriptedNVRService::listSeenCameras() {
    return performOr<std::vector<SeenCamera>>("listSeenCameras", [this] { return NVRService::listSeenCameras(); });
}

asio::awaitable<CameraSummary> ScriptedNVRService::getCameraSummary(std::string uuid) {
    // uuid is captured by copy because this function returns before the awaitable runs, and its
    // parameters are gone by then. It is also passed on as the call's argument.
    return performOr<CameraSummary>(
        "getCameraSummary", [this, uuid] { return NVRService::getCameraSummary(uuid); }, uuid);
}

asio::awaitable<std::vector<AvailableVolume>> ScriptedNVRService::listAvailableVolumes() {
    // No arguments, so the fallback needs only this.
    return performOr<std::vector<AvailableVolume>>("listAvailableVolumes",
                                                   [this] { return NVRService::listAvailableVolumes(); });
}

asio::awaitable<void> ScriptedNVRService::setDiskRecording(std::string id, bool isRecording) {
    // The id and flag are copied into the fallback and also passed as arguments, so the fallback
    // and the log see the same values.
    return performOr<void>(
        "setDiskRecording", [this, id, isRecording] { return NVRService::setDiskRecording(id, isRecording); }, id,
        isRecording);
}

asio::awaitable<void> ScriptedNVRService::removeDisk(std::string id) {
    return performOr<void>(
        "removeDisk", [this, id] { return NVRService::removeDisk(id); }, id);
}

asio::awaitable<InviteCode> ScriptedNVRService::createInvite() {
    return performOr<InviteCode>("createInvite", [this] { return NVRService::createInvite(); });
}

asio::awaitable<DaemonSystemInfo> ScriptedNVRService::getSystemInfo() {
    return performOr<DaemonSystemInfo>("getSystemInfo", [this] { return NVRService::getSystemInfo(); });
}

asio::awaitable<void> ScriptedNVRService::setPorts(std::optional<std::int64_t> httpPort,
                                                   std::optional<std::int64_t> httpsPort,
                                                   std::optional<BindScope> bindScope) {
    // All three optionals are captured and passed, so the fallback receives exactly the values the
    // log records.
    return performOr<void>(
        "setPorts",
        [this, httpPort, httpsPort, bindScope] { return NVRService::setPorts(httpPort, httpsPort, bindScope); },
        httpPort, httpsPort, bindScope);
}

asio::awaitable<void> ScriptedNVRService::setRemoteAccess(bool enabled) {
    // Same pattern with a single flag.
    return performOr<void>(
        "setRemoteAccess", [this, enabled] { return NVRService::setRemoteAccess(enabled); }, enabled);
}

asio::awaitable<UploadLogResponse> ScriptedNVRService::fetchSSUploadLog(std::int64_t limit) {
    // The limit is captured by value for the same reason as uuid above.
    return performOr<UploadLogResponse>(
        "fetchSSUploadLog", [this, limit] { return NVRService::fetchSSUploadLog(limit); }, limit);
}

asio::awaitable<UploadQueueState> ScriptedNVRService::fetchSSUploadQueue() {
    return performOr<UploadQueueState>("fetchSSUploadQueue", [this] { return NVRService::fetchSSUploadQueue(); });
}

asio::awaitable<std::string> ScriptedNVRService::fetchSystemDiagnostics() {
    // The fallback reaches the interface's implementation through this, so the service must
    // outlive the awaitable.
    return performOr<std::string>("fetchSystemDiagnostics", [this] { return NVRService::fetchSystemDiagnostics(); });
}

asio::awaitable<CrashReportList> ScriptedNVRService::fetchCrashReports() {
    return performOr<CrashReportList>("fetchCrashReports", [this] { return NVRService::fetchCrashReports(); });
}

asio::awaitable<std::vector<AutoExportLogEntry>>
ScriptedNVRService::autoExportHistory(std::optional<std::int64_t> cameraId) {
    return performOr<std::vector<AutoExportLogEntry>>(
        "autoExportHistory", [this, cameraId] { return NVRService::autoExportHistory(cameraId); }, cameraId);
}

asio::awaitable<void> ScriptedNVRService::deleteAutoExportHistory(std::int64_t id) {
    return performOr<void>(
        "deleteAutoExportHistory", [this, id] { return NVRService::deleteAutoExportHistory(id); }, id);
}

asio::awaitable<void> ScriptedNVRService::runAutoExportNow(std::int64_t cameraId) {
    // Same pattern with the camera id.
    return performOr<void>(
        "runAutoExportNow", [this, cameraId] { return NVRService::runAutoExportNow(cameraId); }, cameraId);
}

asio::awaitable<AutoExportStatus> ScriptedNVRService::autoExportStatus() {
    return performOr<AutoExportStatus>("autoExportStatus", [this] { return NVRService::autoExportStatus(); });
}

asio::awaitable<void> ScriptedNVRService::setAutoExportDestPath(std::string path) {
    // The path is copied into the fallback and also passed as the argument.
    return performOr<void>(
        "setAutoExportDestPath", [this, path] { return NVRService::setAutoExportDestPath(path); }, path);
}

} // namespace testing_support
