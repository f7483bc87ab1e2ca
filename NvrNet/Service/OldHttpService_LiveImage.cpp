// A camera's current picture as the recorder encodes it, and the recorder's scan of the network for cameras.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/DiscoveredNetworkDevices.hpp"
#include "NvrNet/Wire/DiscoveredDevicesDTO.hpp"

namespace nvr {

namespace http = platform::http;

asio::awaitable<LiveImage> OldHttpService::liveImage(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<LiveImage> {
        auto url = makeURL("video/live/image/{}", {routeId(cameraId)});
        // The JSON client's request carries the one "Authorization" header and nothing else.
        auto request = jsonClient_.makeRequest(url, http::Method::get);
        request.timeout = liveImageTimeout;
        // Client failures, the too-many-bytes one included, leave through the guard's HTTPJSONClient::mapError.
        auto response = co_await httpClient_->execute(std::move(request));
        if (response.status() != 200) {
            throw NVRError::serverError(response.status());
        }
        LiveImage image;
        image.contentType = response.headers().first("content-type").value_or("image/jpeg");
        image.data = co_await response.collect(liveImageMaxBytes);
        co_return image;
    });
}

asio::awaitable<DiscoveredNetworkDevices> OldHttpService::discoverNetworkCameras() {
    return guarded([this]() -> asio::awaitable<DiscoveredNetworkDevices> {
        auto dto = co_await jsonClient_.fetch<DiscoveredDevicesResponseDTO>(
            jsonClient_.makeRequest(makeURL("autodetect/cameras"), http::Method::get),
            discoveredDevicesResponseDTOFromJson);
        co_return dto.toDomain();
    });
}

} // namespace nvr
