// The Storage Server daemon: its status document and camera summaries below "/v1/", its disks, volumes, seen
// upload cameras and network settings below the base path.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/CameraType.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/serialize.hpp>

namespace nvr {

namespace http = platform::http;

namespace {

// Views the bytes as characters without copying; the view is valid only while the vector lives and
// is unchanged.
std::string_view asText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace

// Sends a request outside the JSON fetch path. NVRError passes through; any other exception is
// wrapped as networkError. Any status outside 2xx, 401 and 403 included, becomes serverError.
asio::awaitable<http::Response> OldHttpService::executeDirect(http::Request request,
                                                              std::chrono::milliseconds timeout) const {
    request.timeout = timeout;
    http::Response response;
    try {
        response = co_await httpClient_->execute(std::move(request));
    } catch (const NVRError&) {
        throw;
    } catch (...) {
        throw NVRError::networkError(std::current_exception());
    }
    const int status = response.status();
    if (status < 200 || status > 299) {
        throw NVRError::serverError(status);
    }
    co_return response;
}

asio::awaitable<std::vector<std::uint8_t>> OldHttpService::collectDirect(http::Response& response,
                                                                         std::size_t maxBytes) {
    try {
        co_return co_await response.collect(maxBytes);
    } catch (const NVRError&) {
        throw;
    } catch (...) {
        throw NVRError::networkError(std::current_exception());
    }
}

template <class T>
asio::awaitable<T> OldHttpService::daemonRequest(std::string url, T (*decode)(const boost::json::value&)) {
    auto request = jsonClient_.makeRequest(url, http::Method::get);
    request.headers.add("Accept", "application/json");
    auto response = co_await executeDirect(std::move(request), daemonRequestTimeout);
    // Unlimited in the daemon's own client; capped here so a runaway reply cannot exhaust memory.
    auto body = co_await collectDirect(response, HTTPJSONClient::maxBodyBytes);
    try {
        co_return decode(platform::parseJson(asText(body)));
    } catch (...) {
        throw NVRError::decodingError(std::current_exception());
    }
}

// Prefixes "v1/" and builds on makeRootURL rather than makeURL, so daemon routes are not placed
// under the base path.
std::string OldHttpService::makeDaemonURL(std::string_view path, const std::vector<std::string>& segments) const {
    return makeRootURL("v1/" + std::string(path), segments);
}

asio::awaitable<DaemonStatus> OldHttpService::getStatus() {
    // Runs under onService, not guarded, so errors come out as the NVRError values raised by
    // executeDirect, collectDirect and daemonRequest.
    return onService([this] { return daemonRequest<DaemonStatus>(makeDaemonURL("status"), daemonStatusFromJson); });
}

asio::awaitable<CameraSummary> OldHttpService::getCameraSummary(std::string uuid) {
    return onService([this, uuid = std::move(uuid)]() -> asio::awaitable<CameraSummary> {
        // One segment, encoded once: a "/" or "%" in the text cannot reach another route.
        auto url = makeDaemonURL("cameras/{}/summary", {uuid});
        co_return co_await daemonRequest<CameraSummary>(std::move(url), cameraSummaryFromJson);
    });
}

asio::awaitable<void> OldHttpService::setRemoteAccess(bool enabled) {
    return onService([this, enabled]() -> asio::awaitable<void> {
        // PUT with the body {"enabled":true} or {"enabled":false}; the serialized text is copied
        // byte for byte into the request body.
        auto request = jsonClient_.makeRequest(makeDaemonURL("system/remote-access"), http::Method::put);
        request.headers.add("Content-Type", "application/json");
        const auto body = boost::json::serialize(boost::json::object{{"enabled", enabled}});
        request.body.emplace(body.begin(), body.end());
        auto response = co_await executeDirect(std::move(request), daemonRequestTimeout);
        // The switch has taken effect once the status arrived; what follows it does not matter.
        try {
            // Errors while reading the body are swallowed; only the status decides the outcome.
            co_await response.collect(HTTPJSONClient::maxBodyBytes);
        } catch (...) {
        }
    });
}

asio::awaitable<std::vector<SeenCamera>> OldHttpService::listSeenCameras() {
    return guarded([this]() -> asio::awaitable<std::vector<SeenCamera>> {
        // includeupload=1 asks for upload devices too; they are the only ones kept below.
        auto url = makeURL("devices", {}, {{"includeupload", "1"}});
        auto dtos = co_await jsonClient_.fetch<std::vector<CameraDTO>>(
            jsonClient_.makeRequest(url, http::Method::get),
            [](const boost::json::value& json) { return arrayFromJson(json, cameraDTOFromJson); });
        std::vector<SeenCamera> seen;
        for (const auto& dto : dtos) {
            auto camera = cameraFromDTO(nvrId_, dto);
            // Cameras of any other type are dropped. Each kept one is reported by its uuid text
            // alone, with both optional fields empty.
            if (camera.deviceTypeId == DefaultCameraTypeIds::upload) {
                seen.push_back(SeenCamera{camera.uuid.string(), std::nullopt, std::nullopt});
            }
        }
        co_return seen;
    });
}

asio::awaitable<std::vector<AvailableVolume>> OldHttpService::listAvailableVolumes() {
    return guarded([this]() -> asio::awaitable<std::vector<AvailableVolume>> {
        co_return co_await jsonClient_.fetch<std::vector<AvailableVolume>>(
            jsonClient_.makeRequest(makeURL("storage/available"), http::Method::get),
            [](const boost::json::value& json) { return arrayFromJson(json, availableVolumeFromJson); });
    });
}

asio::awaitable<void> OldHttpService::setDiskRecording(std::string id, bool isRecording) {
    return guarded([this, id = std::move(id), isRecording]() -> asio::awaitable<void> {
        auto url = makeURL("storage/{}", {id});
        auto status =
            co_await sendJSON(url, http::Method::put, boost::json::object{{"IsRecording", isRecording ? "1" : "0"}});
        requireSuccess(status, "setDiskRecording failed: ");
    });
}

asio::awaitable<void> OldHttpService::removeDisk(std::string id) {
    return guarded([this, id = std::move(id)]() -> asio::awaitable<void> {
        // Only the URL is passed to sendJSON; requireSuccess raises the failure with the
        // "removeDisk failed: " prefix.
        auto status = co_await sendJSON(makeURL("storage/{}", {id}));
        requireSuccess(status, "removeDisk failed: ");
    });
}

asio::awaitable<DaemonSystemInfo> OldHttpService::getSystemInfo() {
    return guarded([this]() -> asio::awaitable<DaemonSystemInfo> {
        // Runs under guarded but uses executeDirect, so a bad status is already serverError. The
        // route comes from makeURL and so sits under the base path, not "v1/".
        auto response = co_await executeDirect(jsonClient_.makeRequest(makeURL("system/system"), http::Method::get),
                                               daemonRequestTimeout);
        auto body = co_await collectDirect(response, HTTPJSONClient::maxBodyBytes);
        try {
            co_return decodeDaemonSystemInfo(std::span<const std::uint8_t>(body));
        } catch (...) {
            // Decoding failures go through HTTPJSONClient::mapError here, not decodingError as in
            // daemonRequest.
            throw HTTPJSONClient::mapError(std::current_exception());
        }
    });
}

asio::awaitable<void> OldHttpService::setPorts(std::optional<std::int64_t> httpPort,
                                               std::optional<std::int64_t> httpsPort,
                                               std::optional<BindScope> bindScope) {
    return guarded([this, httpPort, httpsPort, bindScope]() -> asio::awaitable<void> {
        // daemonPortSettingsBody receives the three optionals as they are, so it decides how an
        // absent value is written.
        auto status = co_await sendJSON(makeURL("system/system"), http::Method::put,
                                        daemonPortSettingsBody(httpPort, httpsPort, bindScope));
        requireSuccess(status, "setPorts failed: ");
    });
}

} // namespace nvr
