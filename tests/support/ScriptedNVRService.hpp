/*
 * A test double of nvr::NVRService that keeps, per operation name, a queue of scripted steps (a
 * value, a handler or an error) and answers calls from them. The private perform and performOr
 * coroutines build a tuple of a call's arguments and hand it to begin, which yields the step.
 * resolve then turns the step into the result: it throws the stored error, calls the handler with
 * the arguments, or copies the stored value out of its std::any. The script, the recorded calls,
 * the reachability state and the subscriber lists are members of one object, next to a single
 * mutex.
 */
#pragma once

// A scripted NVRService for tests of code that holds an NVR: every operation answers from a script (a value,
// a handler called with the operation's arguments, or an NVRError) and every call is recorded.
//
//   ScriptedNVRService nvr;
//   nvr.answer("listCameras", std::vector<nvr::Camera>{camera});
//   nvr.fail("getStatus", nvr::NVRError::timeout());
//   nvr.respond("getCamera", [&](std::int64_t id) { return std::optional<nvr::Camera>(cameras.at(id)); });
//   nvr.succeed("deleteCamera");
//   ... run the code under test ...
//   auto [id] = nvr.calls("deleteCamera").at(0).args<std::int64_t>();
//
// Scripted steps of one operation are used in order; the last one stays for every later call. Values must
// have the operation's exact result type (or, for an optional result, its element type); handlers take the
// operation's parameters by value. An operation without a script fails with operationNotAllowed("No
// scripted answer for <operation>"), except:
//   - the operations with interface defaults (getStatus ... setAutoExportDestPath) fall back to the default;
//   - reachability / isConnected / ping answer from the state set by publishReachability (initially unknown);
//   - markOffline and shutdown just succeed (shutdown also ends the update streams);
//   - events() can also be answered with a std::vector<nvr::Event>: the stream yields them and finishes.

#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CameraStatus.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/CameraType.hpp"
#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrAPI/DriverDetectorState.hpp"
#include "NvrAPI/Event.hpp"
#include "NvrAPI/LiveVideoSession2.hpp"
#include "NvrAPI/LiveVideoStreamReceiver.hpp"
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrAPI/NVRService.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrAPI/NVRUser.hpp"
#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "NvrAPI/PlaybackSession.hpp"
#include "NvrAPI/ReachabilityState.hpp"
#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/StorageUsage.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "NvrAPI/VideoBlock.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Text/Uuid.hpp"

#include <any>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace testing_support {

// Every override returns an asio::awaitable or an AsyncStream, except nvrId() and name(), which
// return the constructor's values directly.
class ScriptedNVRService : public nvr::NVRService {
public:
    // One recorded call: the operation's name and its arguments, type-erased in a std::any, to be
    // read back with args<...>().
    struct Call {
        std::string operation;
        std::any arguments; // std::tuple of the arguments, by value

        // The arguments as their exact types, e.g. args<std::string, bool>() for setDiskRecording.
        template <class... Args> std::tuple<Args...> args() const {
            // The pointer form of any_cast returns null on a type mismatch instead of throwing
            // std::bad_any_cast. For example, deleteCamera records a std::tuple<std::int64_t>, so
            // args<int>() lands here and throws a logic_error that names the operation.
            const auto* tuple = std::any_cast<std::tuple<Args...>>(&arguments);
            if (!tuple)
                throw std::logic_error("ScriptedNVRService: other argument types recorded for " + operation);
            // Returns a copy of the tuple, so structured bindings such as auto [id] work on the
            // result.
            return *tuple;
        }
    };

    // nvrId() and name() return these two values without recording a call, and they cannot be
    // scripted.
    explicit ScriptedNVRService(std::int32_t nvrId = 1, std::string name = "Scripted NVR");
    ~ScriptedNVRService() override;

    // Script steps.
    template <class T> void answer(std::string operation, T value) {
        // The value is stored as exactly T. resolve only accepts T equal to the result type or,
        // for an optional result, to its element type. Passing an int where the result is
        // std::int64_t therefore fails when the operation is called, not here.
        push(std::move(operation), Step{Step::Kind::value, std::any(std::move(value)), std::nullopt});
    }
    template <class F> void respond(std::string operation, F handler) {
        // std::function(handler) deduces its signature from the callable's call operator, so
        // generic lambdas do not compile here. resolve looks for std::function<R(Args...)> with
        // Args exactly as perform received them. A lambda taking const std::int64_t&, or returning
        // a different type, deduces a different std::function and is rejected at call time.
        push(std::move(operation),
             Step{Step::Kind::handler, std::any(std::function(std::move(handler))), std::nullopt});
    }
    void succeed(std::string operation) {
        // An empty std::any with kind value. For a void result, resolve returns before reading the
        // payload. For any other result, both any_casts fail and the call throws a logic_error.
        push(std::move(operation), Step{Step::Kind::value, std::any(), std::nullopt});
    }
    void fail(std::string operation, nvr::NVRError error) {
        // resolve throws a copy of this stored error, so every call that reaches this step gets
        // the same error again.
        push(std::move(operation), Step{Step::Kind::error, std::any(), std::move(error)});
    }
    void clearScript(std::string_view operation);

    // Recorded calls, in order.
    std::vector<Call> calls() const;
    std::vector<Call> calls(std::string_view operation) const;
    std::size_t callCount(std::string_view operation) const;

    // State behind the unscripted reachability answers and the two update streams.
    void publishReachability(nvr::ReachabilityState state);
    void publishCameraStatusUpdate(nvr::CameraStatusUpdate update);
    bool isShutDown() const;

    // ThumbnailService
    asio::awaitable<std::vector<std::uint8_t>> getEventThumbnail(std::int64_t eventId) override;

    // RecordedVideoService
    asio::awaitable<std::vector<nvr::VideoBlock>> listRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                    double duration) override;
    asio::awaitable<std::vector<nvr::Event>> listEvents(std::int64_t cameraId, platform::Date start, double duration,
                                                        std::int64_t count) override;
    asio::awaitable<void> deleteVideo(std::int64_t cameraId, platform::Date start, platform::Date end) override;
    asio::awaitable<nvr::PlaybackSession> streamRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                              std::optional<double> duration, double speed) override;
    asio::awaitable<std::shared_ptr<nvr::LiveVideoSession2>>
    streamRecordedVideo2(std::int64_t cameraId, platform::Date start, std::optional<double> duration, double speed,
                         std::optional<platform::Uuid> sessionId,
                         std::shared_ptr<nvr::LiveVideoStreamReceiver> receiver) override;
    asio::awaitable<nvr::ExportedVideoStream>
    streamExportVideo(std::int64_t cameraId, platform::Date start, double duration,
                      std::optional<std::int64_t> timelapseInterval, std::optional<std::int64_t> scheduleId,
                      std::optional<std::int64_t> fps, std::optional<std::int64_t> maxFileSize) override;
    asio::awaitable<std::vector<nvr::RecordedFileMetadata>> listRecentRecordedFiles(std::int64_t cameraId,
                                                                                    std::int64_t count) override;
    asio::awaitable<std::vector<std::uint8_t>> downloadRecordedFile(std::int64_t cameraId,
                                                                    std::uint64_t fileId) override;

    // NVRService
    std::int32_t nvrId() const override { return nvrId_; }
    std::string name() const override { return name_; }
    asio::awaitable<bool> isConnected() override;
    asio::awaitable<nvr::ReachabilityState> reachability() override;
    platform::AsyncStream<nvr::ReachabilityState> reachabilityUpdates() override;
    asio::awaitable<void> connect() override;
    asio::awaitable<void> markOffline() override;
    asio::awaitable<void> shutdown() override;

    asio::awaitable<std::optional<nvr::CameraTypeValue>> cameraType(std::string name) override;
    asio::awaitable<std::map<std::string, nvr::CameraBrand>> cameraBrands() override;
    asio::awaitable<nvr::CameraTypeValue> cameraCapabilities(std::int64_t cameraId) override;
    asio::awaitable<std::vector<nvr::Camera>> listCameras() override;
    asio::awaitable<std::vector<nvr::Camera>> listCamerasIncludingUpload() override;
    asio::awaitable<std::optional<nvr::Camera>> getCamera(std::int64_t id) override;
    asio::awaitable<nvr::Camera> addCamera(nvr::Camera camera) override;
    asio::awaitable<nvr::Camera> updateCamera(nvr::Camera camera) override;
    asio::awaitable<void> deleteCamera(std::int64_t id) override;
    asio::awaitable<nvr::Camera> addUploadCamera(nvr::Camera camera) override;
    asio::awaitable<nvr::Camera> updateUploadCamera(nvr::Camera camera) override;
    asio::awaitable<std::vector<nvr::Camera>> exportCamerasWithCredentials() override;
    asio::awaitable<std::vector<nvr::ScheduleValue>> listSchedules() override;
    asio::awaitable<nvr::ScheduleValue> getSchedule(std::int64_t id) override;
    asio::awaitable<nvr::ScheduleValue> addSchedule(nvr::ScheduleValue schedule) override;
    asio::awaitable<nvr::ScheduleValue> updateSchedule(nvr::ScheduleValue schedule) override;
    asio::awaitable<void> deleteSchedule(std::int64_t id) override;
    asio::awaitable<nvr::MotionROIConfiguration> getMotionROIConfiguration(std::int64_t cameraId) override;
    asio::awaitable<void> updateMotionROIConfiguration(std::int64_t cameraId,
                                                       nvr::MotionROIConfiguration configuration) override;
    asio::awaitable<void> deleteMotionROIConfiguration(std::int64_t cameraId) override;

    asio::awaitable<std::vector<nvr::StorageUsage>> storageUsage() override;
    asio::awaitable<std::vector<nvr::StorageLocation>> listStorageLocations() override;
    asio::awaitable<void> updateStorageLocation(std::int64_t id, bool isEnabled) override;
    asio::awaitable<std::shared_ptr<nvr::LiveVideoSession2>>
    liveVideo2(std::int64_t cameraId, std::shared_ptr<nvr::LiveVideoStreamReceiver> receiver) override;
    asio::awaitable<nvr::LiveImage> liveImage(std::int64_t cameraId) override;
    asio::awaitable<platform::AsyncThrowingStream<nvr::Event>> events() override;
    platform::AsyncStream<nvr::CameraStatusUpdate> cameraStatusUpdates() override;
    asio::awaitable<std::map<std::int64_t, nvr::CameraStatus>> listCameraStatuses() override;
    asio::awaitable<nvr::CameraStatus> getCameraStatus(std::int64_t cameraId) override;

    asio::awaitable<std::int64_t> startDriverDetection(std::string address, std::optional<std::string> username,
                                                       std::optional<std::string> password) override;
    asio::awaitable<nvr::DriverDetectorState> driverDetectionState(std::int64_t detectorId) override;
    asio::awaitable<std::vector<std::uint8_t>> driverDetectionImage(std::int64_t detectorId,
                                                                    std::int64_t driverId) override;
    asio::awaitable<void> deleteDriverDetection(std::int64_t detectorId) override;
    asio::awaitable<nvr::DiscoveredNetworkDevices> discoverNetworkCameras() override;
    asio::awaitable<nvr::NVRSystem> getSystem() override;
    asio::awaitable<void> updateCloudflareConfig(std::string workerUrl, std::string authToken) override;
    asio::awaitable<void> setRemoteStorageConfig(std::optional<platform::http::Url> url, std::string token,
                                                 std::optional<std::vector<std::uint8_t>> certDer,
                                                 std::optional<std::string> uuid) override;
    asio::awaitable<std::vector<nvr::CloudArchiveSegment>>
    listCloudflareSegments(std::string cameraUUID, platform::Date start, platform::Date end) override;
    asio::awaitable<std::vector<nvr::CloudArchiveEvent>>
    listCloudflareEvents(std::string cameraUUID, platform::Date start, platform::Date end) override;
    asio::awaitable<bool> ping() override;

    asio::awaitable<std::vector<nvr::NVRUser>> listUsers() override;
    asio::awaitable<nvr::NVRUser> addUser(nvr::NVRUser user) override;
    asio::awaitable<nvr::NVRUser> updateUser(nvr::NVRUser user) override;
    asio::awaitable<void> deleteUser(std::int64_t id) override;
    asio::awaitable<std::vector<nvr::PTZPreset>> listPTZPresets(std::int64_t cameraId) override;
    asio::awaitable<void> gotoPTZPreset(std::int64_t cameraId, std::string presetId) override;
    asio::awaitable<void> setPTZPreset(std::int64_t cameraId, std::string name) override;
    asio::awaitable<void> removePTZPreset(std::int64_t cameraId, std::string presetId) override;
    asio::awaitable<void> executePTZCommand(std::int64_t cameraId, nvr::PTZCommand command) override;
    asio::awaitable<void> performPTZAbsolute(std::int64_t cameraId, double pan, double tilt, double zoom) override;
    asio::awaitable<void> performPTZRelative(std::int64_t cameraId, double pan, double tilt, double zoom) override;
    asio::awaitable<void> gotoPTZHome(std::int64_t cameraId) override;
    asio::awaitable<void> setPTZHome(std::int64_t cameraId) override;
    asio::awaitable<void> sendPTZAuxiliary(std::int64_t cameraId, std::string data) override;

    asio::awaitable<nvr::DaemonStatus> getStatus() override;
    asio::awaitable<std::vector<nvr::SeenCamera>> listSeenCameras() override;
    asio::awaitable<nvr::CameraSummary> getCameraSummary(std::string uuid) override;
    asio::awaitable<std::vector<nvr::AvailableVolume>> listAvailableVolumes() override;
    asio::awaitable<void> setDiskRecording(std::string id, bool isRecording) override;
    asio::awaitable<void> removeDisk(std::string id) override;
    asio::awaitable<nvr::InviteCode> createInvite() override;
    asio::awaitable<nvr::DaemonSystemInfo> getSystemInfo() override;
    asio::awaitable<void> setPorts(std::optional<std::int64_t> httpPort, std::optional<std::int64_t> httpsPort,
                                   std::optional<nvr::BindScope> bindScope) override;
    asio::awaitable<void> setRemoteAccess(bool enabled) override;
    asio::awaitable<nvr::UploadLogResponse> fetchSSUploadLog(std::int64_t limit) override;
    asio::awaitable<nvr::UploadQueueState> fetchSSUploadQueue() override;
    asio::awaitable<std::string> fetchSystemDiagnostics() override;
    asio::awaitable<nvr::CrashReportList> fetchCrashReports() override;
    asio::awaitable<std::vector<nvr::AutoExportLogEntry>>
    autoExportHistory(std::optional<std::int64_t> cameraId) override;
    asio::awaitable<void> deleteAutoExportHistory(std::int64_t id) override;
    asio::awaitable<void> runAutoExportNow(std::int64_t cameraId) override;
    asio::awaitable<nvr::AutoExportStatus> autoExportStatus() override;
    asio::awaitable<void> setAutoExportDestPath(std::string path) override;

private:
    // The kind decides which member counts. value reads payload, which is empty after succeed.
    // handler reads payload as a std::function. error reads error, which only fail sets.
    struct Step {
        enum class Kind { value, handler, error };
        Kind kind;
        std::any payload;
        std::optional<nvr::NVRError> error;
    };

    void push(std::string operation, Step step);
    // Records the call and takes its step (absent without a script).
    std::optional<Step> begin(std::string_view operation, std::any arguments);

    // R is given explicitly and Args are deduced from perform's by-value copies. The checks run in
    // a fixed order: error first, then handler, then stored value. A handler gets copies of the
    // arguments because the std::function takes its parameters by value.
    template <class R, class... Args> static R resolve(const std::string& operation, const Step& step, Args&... args) {
        if (step.kind == Step::Kind::error)
            throw *step.error;
        if (step.kind == Step::Kind::handler) {
            if (const auto* f = std::any_cast<std::function<R(Args...)>>(&step.payload))
                return (*f)(args...);
            throw std::logic_error("ScriptedNVRService: the handler of " + operation +
                                   " must take the operation's parameters by value and return its result type");
        }
        // For void operations, any value step counts as success, whatever its payload holds.
        if constexpr (std::is_void_v<R>) {
            return;
        } else if constexpr (!std::is_copy_constructible_v<R>) {
            throw std::logic_error("ScriptedNVRService: " + operation + " is answered through a handler");
        } else {
            // An exact type match is tried first, so an answer of std::optional<nvr::Camera>{}
            // gives getCamera an empty optional.
            if (const auto* v = std::any_cast<R>(&step.payload))
                return *v;
            // If that fails, the element type is tried and wrapped. For example,
            // answer("getCamera", camera) with a plain nvr::Camera yields an optional holding it.
            // An answer of std::nullopt stores std::nullopt_t, matches neither cast and throws
            // below.
            if constexpr (IsOptional<R>::value) {
                if (const auto* v = std::any_cast<typename R::value_type>(&step.payload))
                    return R(*v);
            }
            throw std::logic_error("ScriptedNVRService: the scripted value of " + operation +
                                   " does not have the operation's result type");
        }
    }

    // Selects the optional branch in resolve. resolve can name it before this declaration because
    // member function bodies see the whole class.
    template <class T> struct IsOptional : std::false_type {};
    template <class T> struct IsOptional<std::optional<T>> : std::true_type {};

    // Unscripted: operationNotAllowed("No scripted answer for <operation>").
    template <class R, class... Args> asio::awaitable<R> perform(std::string operation, Args... args) {
        // The tuple is built from the decayed Args and passed to begin before the missing-step
        // check, so unscripted calls are handed over as well.
        auto step = begin(operation, std::tuple<Args...>(args...));
        if (!step)
            throw nvr::NVRError::operationNotAllowed("No scripted answer for " + operation);
        // The frame's copies go in as lvalues, and resolve copies them again for a handler.
        co_return resolve<R>(operation, *step, args...);
    }
    // Unscripted: the interface's default, through `fallback`.
    template <class R, class Fallback, class... Args>
    asio::awaitable<R> performOr(std::string operation, Fallback fallback, Args... args) {
        auto step = begin(operation, std::tuple<Args...>(args...));
        if (!step)
            co_return co_await fallback();
        co_return resolve<R>(operation, *step, args...);
    }

    // Constant after construction, and read by the inline nvrId() and name().
    const std::int32_t nvrId_;
    const std::string name_;
    // Declared mutable, which lets const members such as calls() and callCount() lock it.
    mutable std::mutex mutex_;
    // std::less<> enables heterogeneous lookup, so a std::string_view operation name can find its
    // deque without first building a std::string.
    std::map<std::string, std::deque<Step>, std::less<>> script_;
    std::vector<Call> calls_;
    // Starts as unknown until publishReachability changes it.
    nvr::ReachabilityState reachability_ = nvr::ReachabilityState::unknown();
    // One continuation per open reachabilityUpdates() stream. The vector below holds the same for
    // cameraStatusUpdates().
    std::vector<platform::AsyncStream<nvr::ReachabilityState>::Continuation> reachabilitySubscribers_;
    std::vector<platform::AsyncStream<nvr::CameraStatusUpdate>::Continuation> statusSubscribers_;
    bool shutDown_ = false;
};

} // namespace testing_support
