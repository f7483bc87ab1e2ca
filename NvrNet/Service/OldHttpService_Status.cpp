// The cameras' runtime status.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/CameraStatusDTO.hpp"
#include "Platform/Text/Numbers.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

// Every value is decoded, whatever its key, so one malformed entry fails the reply as a whole. The entries
// stay in the order of the reply, which decides between keys naming the same camera.
std::vector<std::pair<std::string, CameraStatusDTO>> statusEntriesFromJson(const boost::json::value& json) {
    std::vector<std::pair<std::string, CameraStatusDTO>> entries;
    for (const auto& member : json.as_object()) {
        entries.emplace_back(std::string(member.key()), cameraStatusDTOFromJson(member.value()));
    }
    return entries;
}

} // namespace

asio::awaitable<std::map<std::int64_t, CameraStatus>> OldHttpService::listCameraStatuses() {
    return guarded([this]() -> asio::awaitable<std::map<std::int64_t, CameraStatus>> {
        auto entries = co_await jsonClient_.fetch<std::vector<std::pair<std::string, CameraStatusDTO>>>(
            jsonClient_.makeRequest(makeURL("status/camera/"), http::Method::get), statusEntriesFromJson);
        std::map<std::int64_t, CameraStatus> statuses;
        for (const auto& [key, dto] : entries) {
            if (auto number = platform::parseInt32(key)) {
                statuses.insert_or_assign(GlobalID::pack(nvrId_, *number), dto.toDomain());
            }
        }
        co_return statuses;
    });
}

asio::awaitable<CameraStatus> OldHttpService::getCameraStatus(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<CameraStatus> {
        auto url = makeURL("status/camera/{}", {routeId(cameraId)});
        auto dto = co_await jsonClient_.fetch<CameraStatusDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                               cameraStatusDTOFromJson);
        co_return dto.toDomain();
    });
}

} // namespace nvr
