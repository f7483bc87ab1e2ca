/*
 * Supplies NVRService's default bodies for the operations an implementation may leave out. Most
 * defaults fail by throwing operationNotAllowed with a fixed message through the notAllowed
 * helper. The diagnostics and crash-report defaults succeed with empty results, and the
 * camera-status stream is finished before it is returned. None of them uses its arguments.
 */
#include "NvrAPI/NVRService.hpp"

#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/CameraStatus.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"

namespace nvr {

namespace {

constexpr const char* kDaemonNotAvailable = "Daemon not available";

// Because this is a coroutine, the throw does not leave the call itself: it is stored in the
// awaitable and raised when the caller awaits it. The unreachable co_return is what makes the body
// a coroutine.
template <class T> asio::awaitable<T> notAllowed(std::string message) {
    throw NVRError::operationNotAllowed(std::move(message));
    co_return T{};
}

// void needs its own version because co_return T{} cannot build a void value.
template <> asio::awaitable<void> notAllowed<void>(std::string message) {
    throw NVRError::operationNotAllowed(std::move(message));
    co_return;
}

} // namespace

// The continuation is finished before the stream is handed out, so a consumer's iteration ends at
// once with no elements.
platform::AsyncStream<CameraStatusUpdate> NVRService::cameraStatusUpdates() {
    auto [stream, continuation] = platform::AsyncStream<CameraStatusUpdate>::makeStream();
    continuation.finish();
    return std::move(stream);
}

asio::awaitable<DaemonStatus> NVRService::getStatus() {
    // Hands back notAllowed's awaitable without awaiting it, so the error surfaces only in the
    // caller's own await.
    return notAllowed<DaemonStatus>(kDaemonNotAvailable);
}

asio::awaitable<std::vector<SeenCamera>> NVRService::listSeenCameras() {
    return notAllowed<std::vector<SeenCamera>>(kDaemonNotAvailable);
}

asio::awaitable<CameraSummary> NVRService::getCameraSummary(std::string) {
    return notAllowed<CameraSummary>(kDaemonNotAvailable);
}

asio::awaitable<std::vector<AvailableVolume>> NVRService::listAvailableVolumes() {
    return notAllowed<std::vector<AvailableVolume>>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::setDiskRecording(std::string, bool) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::removeDisk(std::string) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<InviteCode> NVRService::createInvite() {
    return notAllowed<InviteCode>(kDaemonNotAvailable);
}

asio::awaitable<DaemonSystemInfo> NVRService::getSystemInfo() {
    return notAllowed<DaemonSystemInfo>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::setPorts(std::optional<std::int64_t>, std::optional<std::int64_t>,
                                           std::optional<BindScope>) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::setRemoteAccess(bool) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<UploadLogResponse> NVRService::fetchSSUploadLog(std::int64_t) {
    return notAllowed<UploadLogResponse>("Upload log not available");
}

asio::awaitable<UploadQueueState> NVRService::fetchSSUploadQueue() {
    return notAllowed<UploadQueueState>("Upload queue not available");
}

asio::awaitable<std::string> NVRService::fetchSystemDiagnostics() {
    // Succeeds with an empty text instead of failing, so a caller gathering diagnostics gets no
    // error from the default.
    co_return std::string();
}

asio::awaitable<CrashReportList> NVRService::fetchCrashReports() {
    // A default-built list: no crashes and a totalFound of 0.
    co_return CrashReportList{};
}

asio::awaitable<std::vector<AutoExportLogEntry>> NVRService::autoExportHistory(std::optional<std::int64_t>) {
    return notAllowed<std::vector<AutoExportLogEntry>>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::deleteAutoExportHistory(std::int64_t) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::runAutoExportNow(std::int64_t) {
    return notAllowed<void>(kDaemonNotAvailable);
}

asio::awaitable<AutoExportStatus> NVRService::autoExportStatus() {
    return notAllowed<AutoExportStatus>(kDaemonNotAvailable);
}

asio::awaitable<void> NVRService::setAutoExportDestPath(std::string) {
    return notAllowed<void>(kDaemonNotAvailable);
}

} // namespace nvr
