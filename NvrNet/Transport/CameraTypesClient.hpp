#pragma once

// Reads an NVR's camera-type catalogue: the brand tree and the description of one camera type.

#include "NvrAPI/CameraType.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrNet/Transport/HTTPJSONClient.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Http/Client.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nvr {

class CameraTypesClient : public platform::SerializedObject {
public:
    // With a token (even an empty one) the user name and password are dropped, so only the bearer form of
    // "Authorization" is ever sent.
    CameraTypesClient(const asio::any_io_executor& executor, std::shared_ptr<platform::http::Client> httpClient,
                      std::optional<std::string> accessToken, std::optional<std::string> username,
                      std::optional<std::string> password);

    // Brand name -> brand, from the catalogue route at `url`. Fails with the NVRError of the request.
    asio::awaitable<std::map<std::string, CameraBrand>> fetchCameraBrands(std::string url);
    // One camera type from its route at `url`. Fails with the NVRError of the request.
    asio::awaitable<CameraTypeValue> fetchCameraType(std::string url);

    const HTTPJSONClient json;
    const Logger log{"NvrNet", "CameraTypesClient"};
};

} // namespace nvr
