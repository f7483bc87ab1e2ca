// The recorder's system information, diagnostics text, crash reports and its two system settings (the
// Cloudflare worker and the remote storage daemon).

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/NVRSystem.hpp"
#include "NvrNet/Wire/CrashReportsResponseDTO.hpp"
#include "Platform/Text/Base64.hpp"

namespace nvr {

namespace http = platform::http;

asio::awaitable<std::string> OldHttpService::fetchSystemDiagnostics() {
    // Returns the system/error reply as pretty-printed JSON text rather than a decoded type.
    return guarded([this] { return jsonClient_.fetchPrettyJSONText(makeURL("system/error")); });
}

asio::awaitable<NVRSystem> OldHttpService::getSystem() {
    return guarded([this] { return fetchSystemInfo(); });
}

asio::awaitable<void> OldHttpService::updateCloudflareConfig(std::string workerUrl, std::string authToken) {
    return guarded(
        [this, workerUrl = std::move(workerUrl), authToken = std::move(authToken)]() -> asio::awaitable<void> {
            // Checked before the token is put into any request, so a failing check means nothing
            // is sent.
            requireConfidentialTransport();
            auto status = co_await sendJSON(makeURL("system/cloudflare"), http::Method::put,
                                            boost::json::object{{"workerUrl", workerUrl}, {"authToken", authToken}});
            // The server's own message is dropped; callers always get this fixed text.
            if (!status.success) {
                throw NVRError::operationNotAllowed("Could not update Cloudflare config");
            }
        });
}

asio::awaitable<void> OldHttpService::setRemoteStorageConfig(std::optional<http::Url> url, std::string token,
                                                             std::optional<std::vector<std::uint8_t>> certDer,
                                                             std::optional<std::string> uuid) {
    return guarded([this, url = std::move(url), token = std::move(token), certDer = std::move(certDer),
                    uuid = std::move(uuid)]() -> asio::awaitable<void> {
        // With no URL the stored settings are cleared, and token, certificate and uuid are
        // ignored. This path never calls requireConfidentialTransport because no secret is sent.
        if (!url) {
            auto status = co_await sendJSON(makeURL("system/storageDaemon"));
            if (!status.success) {
                throw NVRError::operationNotAllowed("Could not clear remote storage config");
            }
            co_return;
        }
        requireConfidentialTransport();
        boost::json::object body;
        // The URL is rebuilt from its scheme, host header and target; any part of the Url not
        // among these is not sent.
        body["url"] = std::string(url->https ? "https" : "http") + "://" + url->hostHeader() + url->target;
        body["bearerToken"] = token;
        // A missing certificate is sent as an empty string rather than left out, and so is a
        // missing uuid.
        body["tlsCertDer"] = certDer ? platform::base64Encode(std::span<const std::uint8_t>(*certDer)) : "";
        body["uuid"] = uuid.value_or("");
        auto status = co_await sendJSON(makeURL("system/storageDaemon"), http::Method::put, std::move(body));
        if (!status.success) {
            throw NVRError::operationNotAllowed("Could not set remote storage config");
        }
    });
}

asio::awaitable<CrashReportList> OldHttpService::fetchCrashReports() {
    return guarded([this]() -> asio::awaitable<CrashReportList> {
        auto dto = co_await jsonClient_.fetch<CrashReportsResponseDTO>(
            jsonClient_.makeRequest(makeURL("system/crashes"), http::Method::get), crashReportsResponseDTOFromJson);
        // The crash list is moved out of the DTO and paired with the reply's totalFound.
        co_return CrashReportList{std::move(dto.crashes), dto.totalFound};
    });
}

} // namespace nvr
