#include "NvrNet/Transport/CameraTypesClient.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "NvrNet/Wire/CameraTypePayload.hpp"
#include "NvrNet/Wire/CameraTypesPayload.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

// Yields nothing whenever a token is present, even an empty one, so the JSON client never gets a
// user name or password from which to build a Basic header.
std::optional<std::string> unlessToken(const std::optional<std::string>& token, std::optional<std::string> value) {
    return token ? std::nullopt : std::move(value);
}

} // namespace

CameraTypesClient::CameraTypesClient(const asio::any_io_executor& executor, std::shared_ptr<http::Client> httpClient,
                                     std::optional<std::string> accessToken, std::optional<std::string> username,
                                     std::optional<std::string> password)
    : SerializedObject(executor),
      json(std::move(httpClient), accessToken, unlessToken(accessToken, std::move(username)),
           unlessToken(accessToken, std::move(password))) {}

asio::awaitable<std::map<std::string, CameraBrand>> CameraTypesClient::fetchCameraBrands(std::string url) {
    return serialized([this, url = std::move(url)]() -> asio::awaitable<std::map<std::string, CameraBrand>> {
        std::optional<CameraTypesPayload> payload;
        try {
            payload = co_await json.fetch<CameraTypesPayload>(json.makeRequest(url, http::Method::get));
        } catch (...) {
            log.t("fetchCameraBrands error: " + url + " | " + debugDescribeError(std::current_exception()));
            throw;
        }
        co_return payload->toDomain();
    });
}

asio::awaitable<CameraTypeValue> CameraTypesClient::fetchCameraType(std::string url) {
    return serialized([this, url = std::move(url)]() -> asio::awaitable<CameraTypeValue> {
        std::optional<CameraTypePayload> payload;
        try {
            payload = co_await json.fetch<CameraTypePayload>(json.makeRequest(url, http::Method::get));
        } catch (...) {
            log.t("fetchCameraType error: " + url + " | " + debugDescribeError(std::current_exception()));
            throw;
        }
        co_return payload->toDomain();
    });
}

} // namespace nvr
