// Pan, tilt and zoom of one camera: presets, continuous and positioned moves, the home position and
// auxiliary commands.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/PTZCommand.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "Platform/Text/Numbers.hpp"

namespace nvr {

namespace http = platform::http;

namespace {

// Decoder handed to fetch by listPTZPresets: arrayFromJson runs ptzPresetFromJson on each element
// of the reply's array.
std::vector<PTZPreset> ptzPresetsFromJson(const boost::json::value& json) {
    return OldHttpService::arrayFromJson(json, ptzPresetFromJson);
}

// Builds the query shared by absolute and relative moves: the command name plus the three axes,
// each written with formatDouble. For example, moveQuery("relative", 0.5, 0, 0) gives cmd=relative
// with pan set from 0.5 and tilt and zoom from 0. No range or finiteness check happens here, so
// values go out as the caller gave them.
OldHttpService::QueryItems moveQuery(std::string_view command, double pan, double tilt, double zoom) {
    return {{"cmd", std::string(command)},
            {"pan", platform::formatDouble(pan)},
            {"tilt", platform::formatDouble(tilt)},
            {"zoom", platform::formatDouble(zoom)}};
}

} // namespace

// Sends a PTZ request with its own ptzRequestTimeout and looks only at the status. The body is
// never read, so this suits commands that return nothing.
asio::awaitable<void> OldHttpService::sendPTZRequest(std::string url, http::Method method) {
    auto request = jsonClient_.makeRequest(url, method);
    request.timeout = ptzRequestTimeout;
    // Transport failures pass on as they are; the guard maps them.
    auto response = co_await httpClient_->execute(std::move(request));
    const int status = response.status();
    // Any 2xx status counts as done; for example, a 204 ends as quietly as a 200.
    if (status >= 200 && status <= 299) {
        co_return;
    }
    // 401 and 403 become accessDenied so a permission refusal is told apart from other failures.
    // Every other status outside 2xx, 3xx included, becomes serverError with the code.
    if (status == 401 || status == 403) {
        throw NVRError::accessDenied();
    }
    throw NVRError::serverError(status);
}

// "ptz" with the camera and `query` (which names the command).
asio::awaitable<void> OldHttpService::ptzCommand(std::int64_t cameraId, QueryItems query) {
    // The query is moved into the lambda so it lives as long as the awaitable this returns.
    // routeId runs inside the guarded body, so anything it throws passes through guarded like a
    // transport failure.
    return guarded([this, cameraId, query = std::move(query)]() mutable -> asio::awaitable<void> {
        query.emplace("camera", routeId(cameraId));
        // All parameters, the command included, travel in the query string; the path has no
        // segments.
        co_await sendPTZRequest(makeURL("ptz", {}, query), http::Method::post);
    });
}

asio::awaitable<std::vector<PTZPreset>> OldHttpService::listPTZPresets(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<std::vector<PTZPreset>> {
        // The camera goes in the path here, while the commands below put it in the query.
        auto url = makeURL("presets/{}", {routeId(cameraId)});
        co_return co_await jsonClient_.fetch<std::vector<PTZPreset>>(jsonClient_.makeRequest(url, http::Method::get),
                                                                     ptzPresetsFromJson);
    });
}

asio::awaitable<void> OldHttpService::gotoPTZPreset(std::int64_t cameraId, std::string presetId) {
    return guarded([this, cameraId, presetId = std::move(presetId)]() -> asio::awaitable<void> {
        // The preset id is sent as the caller's text under "goto"; it is not parsed or checked
        // here.
        co_await sendPTZRequest(makeURL("presets", {}, {{"camera", routeId(cameraId)}, {"goto", presetId}}),
                                http::Method::post);
    });
}

asio::awaitable<void> OldHttpService::setPTZPreset(std::int64_t cameraId, std::string name) {
    return guarded([this, cameraId, name = std::move(name)]() -> asio::awaitable<void> {
        // Only the name is sent; the preset id comes from the recorder, and this call does not
        // read it back.
        co_await sendPTZRequest(makeURL("presets", {}, {{"camera", routeId(cameraId)}, {"name", name}}),
                                http::Method::post);
    });
}

asio::awaitable<void> OldHttpService::removePTZPreset(std::int64_t cameraId, std::string presetId) {
    return guarded([this, cameraId, presetId = std::move(presetId)]() -> asio::awaitable<void> {
        // Removal names the preset in the path and uses DELETE; the camera stays in the query.
        co_await sendPTZRequest(makeURL("presets/{}", {presetId}, {{"camera", routeId(cameraId)}}),
                                http::Method::delete_);
    });
}

asio::awaitable<void> OldHttpService::executePTZCommand(std::int64_t cameraId, PTZCommand command) {
    // The cmd value is the command's raw text as given by rawValue.
    return ptzCommand(cameraId, {{"cmd", std::string(rawValue(command))}});
}

asio::awaitable<void> OldHttpService::performPTZAbsolute(std::int64_t cameraId, double pan, double tilt, double zoom) {
    return ptzCommand(cameraId, moveQuery("absolute", pan, tilt, zoom));
}

asio::awaitable<void> OldHttpService::performPTZRelative(std::int64_t cameraId, double pan, double tilt, double zoom) {
    return ptzCommand(cameraId, moveQuery("relative", pan, tilt, zoom));
}

asio::awaitable<void> OldHttpService::gotoPTZHome(std::int64_t cameraId) {
    return ptzCommand(cameraId, {{"cmd", "home"}});
}

asio::awaitable<void> OldHttpService::setPTZHome(std::int64_t cameraId) {
    return ptzCommand(cameraId, {{"cmd", "setHome"}});
}

// The auxiliary payload goes out unchanged as the "data" parameter next to cmd=auxiliary.
asio::awaitable<void> OldHttpService::sendPTZAuxiliary(std::int64_t cameraId, std::string data) {
    return ptzCommand(cameraId, {{"cmd", "auxiliary"}, {"data", std::move(data)}});
}

} // namespace nvr
