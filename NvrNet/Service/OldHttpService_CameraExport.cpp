// The recorder's cameras with their stored credentials, for moving them to another recorder.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/Camera.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"

namespace nvr {

namespace http = platform::http;

asio::awaitable<std::vector<Camera>> OldHttpService::exportCamerasWithCredentials() {
    return guarded([this]() -> asio::awaitable<std::vector<Camera>> {
        // The reply carries every camera's password: never over plain HTTP to another computer.
        requireConfidentialTransport();
        auto url = makeURL("devices", {}, {{"include_credentials", "1"}});
        auto dtos = co_await jsonClient_.fetch<std::vector<CameraDTO>>(
            jsonClient_.makeRequest(url, http::Method::get),
            [](const boost::json::value& json) { return arrayFromJson(json, cameraDTOFromJson); });
        std::vector<Camera> cameras;
        cameras.reserve(dtos.size());
        for (const auto& dto : dtos) {
            cameras.push_back(cameraFromDTO(nvrId_, dto));
        }
        co_return cameras;
    });
}

} // namespace nvr
