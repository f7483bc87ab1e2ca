// Driver detection: the recorder tries its drivers against a camera address and shows what each one saw.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/DriverDetectorState.hpp"
#include "NvrNet/Wire/DriverDetectionDTO.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

namespace nvr {

namespace http = platform::http;

// The returned number is the detectorId for the other detection calls: start first, then read
// state or images with it, and delete it when done.
asio::awaitable<std::int64_t> OldHttpService::startDriverDetection(std::string address,
                                                                   std::optional<std::string> username,
                                                                   std::optional<std::string> password) {
    // The address and credentials are moved into the request DTO when the lambda is built. Only
    // the capture holds them after that.
    return guarded([this,
                    request = DriverDetectionStartRequestDTO{std::move(address), std::move(username),
                                                             std::move(password)}]() -> asio::awaitable<std::int64_t> {
        // The body carries the camera's user name and password.
        requireConfidentialTransport();
        // Sent as sendJSON sends, but the reply is the detection's number rather than an operation status.
        auto reply = co_await jsonClient_.fetch<DriverDetectionStartResponseDTO>(
            jsonBodyRequest(makeURL("cameratypes/detect/"), http::Method::post, toJson(request), {}),
            driverDetectionStartResponseDTOFromJson);
        // The reply carries both fields as text. "success" is compared case-insensitively, so
        // "True" with id "17" yields 17, while "yes" or an id of "abc" fails. A failure is logged
        // with the raw values and thrown as operationNotAllowed.
        auto id = platform::parseInt64(reply.id);
        if (platform::toLower(reply.success) != "true" || !id) {
            log_.t("Detection start failed or returned invalid ID. Success: " + reply.success + ", ID: " + reply.id);
            throw NVRError::operationNotAllowed("Failed to initialize driver detection on the server.");
        }
        log_.t("Successfully started driver detection. Assigned Detector ID: " + std::to_string(*id));
        co_return *id;
    });
}

asio::awaitable<DriverDetectorState> OldHttpService::driverDetectionState(std::int64_t detectorId) {
    return guarded([this, detectorId]() -> asio::awaitable<DriverDetectorState> {
        auto url = makeURL("cameratypes/detect/{}", {std::to_string(detectorId)});
        auto dto = co_await jsonClient_.fetch<DriverDetectionStateDTO>(jsonClient_.makeRequest(url, http::Method::get),
                                                                       driverDetectionStateDTOFromJson);
        co_return dto.toDomain();
    });
}

asio::awaitable<std::vector<std::uint8_t>> OldHttpService::driverDetectionImage(std::int64_t detectorId,
                                                                                std::int64_t driverId) {
    return guarded([this, detectorId, driverId]() -> asio::awaitable<std::vector<std::uint8_t>> {
        // This uses the same path as driverDetectionState. The image query item, which holds the
        // driverId, selects that one driver's picture.
        auto url =
            makeURL("cameratypes/detect/{}", {std::to_string(detectorId)}, {{"image", std::to_string(driverId)}});
        auto request = jsonClient_.makeRequest(url, http::Method::get);
        // A picture may take longer than a JSON call, so the request gets its own
        // driverImageTimeout_ in place of the client's default.
        request.timeout = driverImageTimeout_;
        // Client failures, the too-many-bytes one included, leave through the guard's HTTPJSONClient::mapError.
        auto response = co_await httpClient_->execute(std::move(request));
        if (response.status() != 200) {
            throw NVRError::serverError(response.status());
        }
        auto picture = co_await response.collect(driverImageMaxBytes);
        log_.t("driver detection image " + std::to_string(picture.size()) +
               " process ID: " + std::to_string(detectorId));
        co_return picture;
    });
}

asio::awaitable<void> OldHttpService::deleteDriverDetection(std::int64_t detectorId) {
    return guarded([this, detectorId]() -> asio::awaitable<void> {
        auto url = makeURL("cameratypes/detect/{}", {std::to_string(detectorId)});
        // The reply body is not read here. Only a failure thrown by send stops the success log
        // line.
        co_await jsonClient_.send(jsonClient_.makeRequest(url, http::Method::delete_));
        log_.t("Successfully deleted driver detection process ID: " + std::to_string(detectorId));
    });
}

} // namespace nvr
