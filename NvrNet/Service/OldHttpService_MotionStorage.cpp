// A camera's motion-detection regions, and the recorder's storage: use per camera and the storage locations.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/StorageLocation.hpp"
#include "NvrAPI/StorageUsage.hpp"
#include "NvrNet/Wire/StorageLocationDTO.hpp"
#include "NvrNet/Wire/StorageUsageDTO.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

// These wrappers fit arrayFromJson into the single-argument decoder that fetch takes. Each reads a
// JSON array and decodes its elements one by one.
std::vector<StorageUsageDTO> storageUsageDTOsFromJson(const boost::json::value& json) {
    return OldHttpService::arrayFromJson(json, storageUsageDTOFromJson);
}

std::vector<StorageLocationDTO> storageLocationDTOsFromJson(const boost::json::value& json) {
    return OldHttpService::arrayFromJson(json, storageLocationDTOFromJson);
}

} // namespace

// The regions are normalized on the way in as well as the way out (see
// updateMotionROIConfiguration), so both directions follow the same rules.
asio::awaitable<MotionROIConfiguration> OldHttpService::getMotionROIConfiguration(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<MotionROIConfiguration> {
        auto url = makeURL("analytics/motion/{}", {routeId(cameraId)});
        auto configuration = co_await jsonClient_.fetch<MotionROIConfiguration>(
            jsonClient_.makeRequest(url, http::Method::get), motionROIConfigurationFromJson);
        // What the recorder holds may predate the rules; callers only ever see usable regions.
        co_return configuration.normalizedForServer();
    });
}

// The configuration is normalized before it is sent, so a caller's unusable regions never reach
// the recorder in their raw form.
asio::awaitable<void> OldHttpService::updateMotionROIConfiguration(std::int64_t cameraId,
                                                                   MotionROIConfiguration configuration) {
    return guarded([this, cameraId, configuration = std::move(configuration)]() -> asio::awaitable<void> {
        auto url = makeURL("analytics/motion/{}", {routeId(cameraId)});
        auto status = co_await sendJSON(url, http::Method::put, configuration.normalizedForServer());
        // Unlike the Daily Export calls, a failed status here becomes operationNotAllowed,
        // carrying the server's own message unchanged.
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
    });
}

// Only the URL is given to sendJSON, as in deleteAutoExportHistory. A failed status is thrown as
// operationNotAllowed with the server's message.
asio::awaitable<void> OldHttpService::deleteMotionROIConfiguration(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<void> {
        auto status = co_await sendJSON(makeURL("analytics/motion/{}", {routeId(cameraId)}));
        if (!status.success) {
            throw NVRError::operationNotAllowed(status.message);
        }
    });
}

asio::awaitable<std::vector<StorageUsage>> OldHttpService::storageUsage() {
    // The overload without arguments forwards defaultStorageUsageStart, copied into a string, as
    // the start value.
    return storageUsage(std::string(defaultStorageUsageStart));
}

asio::awaitable<std::vector<StorageUsage>> OldHttpService::storageUsage(std::string start) {
    return guarded([this, start = std::move(start)]() -> asio::awaitable<std::vector<StorageUsage>> {
        // The start text is passed unchanged as the "start" query item. No date parsing or
        // checking happens on this side.
        auto url = makeURL("space/used/all", {}, {{"start", start}});
        auto dtos = co_await jsonClient_.fetch<std::vector<StorageUsageDTO>>(
            jsonClient_.makeRequest(url, http::Method::get), storageUsageDTOsFromJson);
        std::vector<StorageUsage> usages;
        usages.reserve(dtos.size());
        for (const auto& dto : dtos) {
            if (auto usage = dto.toDomain(iso8601Decoder_)) {
                usages.push_back(std::move(*usage));
            }
        }
        co_return usages;
    });
}

asio::awaitable<std::vector<StorageLocation>> OldHttpService::listStorageLocations() {
    return guarded([this]() -> asio::awaitable<std::vector<StorageLocation>> {
        auto dtos = co_await jsonClient_.fetch<std::vector<StorageLocationDTO>>(
            jsonClient_.makeRequest(makeURL("storage"), http::Method::get), storageLocationDTOsFromJson);
        std::vector<StorageLocation> locations;
        locations.reserve(dtos.size());
        for (const auto& dto : dtos) {
            if (auto location = dto.toDomain()) {
                locations.push_back(std::move(*location));
            }
        }
        co_return locations;
    });
}

asio::awaitable<void> OldHttpService::updateStorageLocation(std::int64_t /*id*/, bool /*isEnabled*/) {
    // The recorder has no route for it: refused at once, whatever the reachability, and never counted.
    throw NVRError::transientFailure("Not Implemented");
    // The co_return makes the body a coroutine. The throw therefore reaches the caller when the
    // returned awaitable is awaited, not at the call itself.
    co_return;
}

} // namespace nvr
