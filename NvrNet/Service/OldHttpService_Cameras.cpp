// The recorder's cameras: list, read, add, change and remove them.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/Camera.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"

#include <utility>

namespace nvr {

namespace http = platform::http;

namespace {

// The listing in the order of the reply, every record converted as a camera of this recorder as it is decoded:
// a large listing never holds its wire records and its cameras at once.
asio::awaitable<std::vector<Camera>> fetchCameras(const HTTPJSONClient& client, std::string url, std::int32_t nvrId) {
    co_return co_await client.fetch<std::vector<Camera>>(
        client.makeRequest(url, http::Method::get), [nvrId](const boost::json::value& json) {
            // A reply that is not a JSON array fails in as_array rather than giving an empty list.
            const auto& records = json.as_array();
            std::vector<Camera> cameras;
            cameras.reserve(records.size());
            for (const auto& record : records) {
                cameras.push_back(cameraFromDTO(nvrId, cameraDTOFromJson(record)));
            }
            return cameras;
        });
}

// Spells a bool as "true" or "false" for the trace lines.
const char* flag(bool value) {
    return value ? "true" : "false";
}

} // namespace

// Fills the camera's missing fields from its type. A type the recorder does not know is reported
// as invalidCameraType, naming the id that was asked for.
asio::awaitable<Camera> OldHttpService::withTypeDefaults(const Camera& camera) {
    // cameraType runs its own guard when it has to ask the recorder.
    auto type = co_await cameraType(camera.deviceTypeId);
    if (!type) {
        throw NVRError::invalidCameraType(camera.deviceTypeId);
    }
    co_return camera.withDefaults(*type);
}

asio::awaitable<std::vector<Camera>> OldHttpService::listCameras() {
    return guarded([this] { return fetchCameras(jsonClient_, makeURL("devices"), nvrId_); });
}

// Same listing as listCameras, with includeupload=1 added to the query.
asio::awaitable<std::vector<Camera>> OldHttpService::listCamerasIncludingUpload() {
    return guarded([this] {
        return fetchCameras(jsonClient_, makeURL("devices", {}, {{"includeupload", "1"}}), nvrId_);
    });
}

asio::awaitable<std::optional<Camera>> OldHttpService::getCamera(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<std::optional<Camera>> {
        auto url = makeURL("devices/{}", {routeId(id)});
        std::optional<CameraDTO> dto;
        try {
            dto = co_await jsonClient_.fetch<CameraDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                        cameraDTOFromJson);
        } catch (const NVRError& error) {
            // No such camera is an answer, not a failure of the recorder.
            if (error.kind() != NVRError::Kind::serverError || error.status() != 404) {
                throw;
            }
        }
        if (!dto) {
            co_return std::nullopt;
        }
        co_return cameraFromDTO(nvrId_, *dto);
    });
}

asio::awaitable<Camera> OldHttpService::addCamera(Camera camera) {
    return onService([this, camera = std::move(camera)]() -> asio::awaitable<Camera> {
        // Set inside the create step and read again after it, for the locally built fallback
        // camera.
        std::optional<Camera> completed;
        auto create = [this, &camera, &completed]() -> asio::awaitable<std::int64_t> {
            requireConfidentialTransport();
            completed = co_await withTypeDefaults(camera);
            auto status = co_await sendJSON(makeURL("devices"), http::Method::post, CameraDTO::from(*completed));
            co_return createdId(status);
        };
        // The new id comes from the create reply through createdId(status).
        const auto id = co_await runGuardSteps<std::int64_t>(create, true);
        // The recorder's own id, as it gave it, names the new camera.
        auto readBack = [this, id]() -> asio::awaitable<Camera> {
            auto url = makeURL("devices/{}", {std::to_string(id)});
            auto dto = co_await jsonClient_.fetch<CameraDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                             cameraDTOFromJson);
            co_return cameraFromDTO(nvrId_, dto);
        };
        // For example, an id of 3000000000 is above the int32 limit of 2147483647, so the camera
        // is read back with the guard flag false and no fallback.
        if (!std::in_range<std::int32_t>(id)) {
            // No camera as sent can carry such an id: the read-back is the only answer.
            auto fetch = readBack;
            co_return co_await runGuardSteps<Camera>(fetch, false);
        }
        // Hands readBackAfterCreate both the read-back step and a camera built locally from the
        // completed camera with the new id, tagged "addCamera".
        co_return co_await readBackAfterCreate<Camera>(
            readBack, cameraFromDTO(nvrId_, toDTO(*completed, std::to_string(id))), "addCamera");
    });
}

asio::awaitable<Camera> OldHttpService::updateCamera(Camera camera) {
    // Logged before the guard runs, using the id from GlobalID; "inactive" is simply the negation
    // of enabled.
    const auto remoteId = std::to_string(GlobalID::remoteId(camera.id));
    log_.t("updateCamera nvrId=" + std::to_string(nvrId_) + " cameraRemoteId=" + remoteId +
           " enabled=" + flag(camera.enabled) + " inactive=" + flag(!camera.enabled));
    return guarded([this, camera = std::move(camera)]() -> asio::awaitable<Camera> {
        requireConfidentialTransport();
        // The request path uses routeId, which may differ in form from the remote id in the log
        // line above.
        const auto remoteId = routeId(camera.id);
        auto url = makeURL("devices/{}", {remoteId});
        auto completed = co_await withTypeDefaults(camera);
        auto status = co_await sendJSON(url, http::Method::put, CameraDTO::from(completed));
        log_.t(std::string("updateCamera PUT response status=") + (status.success ? "success" : "failure") +
               " for cameraRemoteId=" + remoteId);
        // A PUT the recorder refuses becomes operationNotAllowed, carrying the recorder's own
        // message.
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
        // Returns the camera as the recorder stored it after the PUT, not the camera that was
        // sent.
        auto dto =
            co_await jsonClient_.fetch<CameraDTO>(jsonClient_.makeRequest(url, http::Method::get), cameraDTOFromJson);
        auto stored = cameraFromDTO(nvrId_, dto);
        log_.t("updateCamera re-fetch: cameraRemoteId=" + remoteId + " response.enabled=" + flag(stored.enabled));
        co_return stored;
    });
}

asio::awaitable<void> OldHttpService::deleteCamera(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<void> {
        auto status = co_await sendJSON(makeURL("devices/{}", {routeId(id)}));
        // A refused request becomes operationNotAllowed; on success nothing is returned.
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
    });
}

} // namespace nvr
