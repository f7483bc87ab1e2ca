// The recorder's camera-type catalogue: the brand tree, single types by id, and a configured camera's type.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrNet/Wire/CameraTypePayload.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

// Recorders that know the generic ONVIF type only under its full id answer the short one with something else.
constexpr std::string_view kShortOnvifTypeId = "ONVIF.IpCamera";

} // namespace

// Served from the cache once a fetch has succeeded. The cache is filled only inside the fetch
// step, so a failed fetch leaves nothing cached and the next call asks the recorder again. A
// cached answer is returned as a copy of the map.
asio::awaitable<std::map<std::string, CameraBrand>> OldHttpService::cameraBrands() {
    using Brands = std::map<std::string, CameraBrand>;
    return onService([this]() -> asio::awaitable<Brands> {
        if (cachedBrands_) {
            co_return *cachedBrands_;
        }
        auto fetch = [this]() -> asio::awaitable<Brands> {
            auto brands = co_await typesClient_->fetchCameraBrands(makeURL("cameratypes/types", {}, {{"v", "2"}}));
            cachedBrands_ = brands;
            co_return brands;
        };
        co_return co_await runGuardSteps<Brands>(fetch, true);
    });
}

asio::awaitable<std::optional<CameraTypeValue>> OldHttpService::cameraType(std::string name) {
    return onService([this, name = std::move(name)]() -> asio::awaitable<std::optional<CameraTypeValue>> {
        // Entries are keyed by the requested name, so a short ONVIF id that needed the fallback is
        // cached under the short id, and later lookups skip the retry.
        if (auto cached = cachedTypes_.find(name); cached != cachedTypes_.end()) {
            co_return cached->second;
        }
        auto fetch = [this, &name]() -> asio::awaitable<CameraTypeValue> {
            std::optional<CameraTypeValue> type;
            bool retry = false;
            try {
                type = co_await typesClient_->fetchCameraType(makeURL("cameratypes/types/{}", {name}));
            } catch (const NVRError& error) {
                // Only a decoding error for exactly the short ONVIF id leads to the fallback; any
                // other error, or the same error for any other name, propagates unchanged.
                if (error.kind() != NVRError::Kind::decodingError || name != kShortOnvifTypeId) {
                    throw;
                }
                retry = true;
            }
            // The second request runs after the handler because C++ does not allow co_await inside
            // a catch block.
            if (retry) {
                type = co_await typesClient_->fetchCameraType(
                    makeURL("cameratypes/types/{}", {std::string(DefaultCameraTypeIds::onvif)}));
            }
            // type is always set here: either fetch succeeded or an exception has already left the
            // step.
            cachedTypes_.insert_or_assign(name, *type);
            co_return std::move(*type);
        };
        co_return co_await runGuardSteps<CameraTypeValue>(fetch, true);
    });
}

// Not cached: each call asks the recorder for the type of that configured camera, addressed by its
// route id.
asio::awaitable<CameraTypeValue> OldHttpService::cameraCapabilities(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<CameraTypeValue> {
        auto url = makeURL("cameratypes/cameras/{}", {routeId(cameraId)});
        auto payload = co_await jsonClient_.fetch<CameraTypePayload>(jsonClient_.makeRequest(url, http::Method::get),
                                                                     cameraTypePayloadFromJson);
        co_return payload.toDomain();
    });
}

} // namespace nvr
