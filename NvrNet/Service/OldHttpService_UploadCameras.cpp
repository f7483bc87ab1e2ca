// Upload devices (cameras that send their footage to the Storage Server), the log of upload attempts and the
// upload queue, below "/upload/" at the server root.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/Camera.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"

#include <utility>

namespace nvr {

namespace http = platform::http;

std::string OldHttpService::makeUploadURL(std::string_view route, const std::vector<std::string>& segments) const {
    // Prefixes "upload/" and builds on makeRootURL, so these routes sit at the server root,
    // outside the base path.
    return makeRootURL("upload/" + std::string(route), segments);
}

asio::awaitable<Camera> OldHttpService::addUploadCamera(Camera camera) {
    return guarded([this, camera = std::move(camera)]() -> asio::awaitable<Camera> {
        // The transport check runs before the camera, with its settings, is sent.
        requireConfidentialTransport();
        // Type defaults are filled in before sending, so the camera returned matches what the
        // server received.
        auto completed = co_await withTypeDefaults(camera);
        auto status = co_await sendJSON(makeUploadURL("device"), http::Method::post, CameraDTO::from(completed));
        const auto id = createdId(status);
        // The camera's id holds 32 bits of it: a wider one would name camera 0.
        if (!std::in_range<std::int32_t>(id)) {
            throw NVRError::serverError(500);
        }
        // The result is built locally from the completed camera and the new id; nothing is read
        // back from the server.
        co_return cameraFromDTO(nvrId_, toDTO(completed, std::to_string(id)));
    });
}

asio::awaitable<Camera> OldHttpService::updateUploadCamera(Camera camera) {
    return guarded([this, camera = std::move(camera)]() -> asio::awaitable<Camera> {
        requireConfidentialTransport();
        // routeId turns the camera's packed id into the path segment for the device route.
        auto url = makeUploadURL("device/{}", {routeId(camera.id)});
        auto completed = co_await withTypeDefaults(camera);
        auto status = co_await sendJSON(url, http::Method::put, CameraDTO::from(completed));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
        // Returns the camera with its defaults filled in, as sent; the server's stored copy is not
        // read back.
        co_return completed;
    });
}

asio::awaitable<UploadLogResponse> OldHttpService::fetchSSUploadLog(std::int64_t limit) {
    return guarded([this, limit]() -> asio::awaitable<UploadLogResponse> {
        // The limit goes out as given, with no clamp, unlike the recorded-file count.
        auto url = makeRootURL("upload/log", {}, {{"limit", std::to_string(limit)}});
        co_return co_await jsonClient_.fetch<UploadLogResponse>(jsonClient_.makeRequest(url, http::Method::get),
                                                                uploadLogResponseFromJson);
    });
}

asio::awaitable<UploadQueueState> OldHttpService::fetchSSUploadQueue() {
    return guarded([this]() -> asio::awaitable<UploadQueueState> {
        co_return co_await jsonClient_.fetch<UploadQueueState>(
            jsonClient_.makeRequest(makeRootURL("upload/queue"), http::Method::get), uploadQueueStateFromJson);
    });
}

} // namespace nvr
