// The recorder's Daily Export: history, progress, starting one camera's export and the destination folder.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"

namespace nvr {

namespace http = platform::http;

// The history can be narrowed to one camera: with no cameraId the URL carries no query items, and
// with one it carries a single channelId item holding the camera's routeId text.
asio::awaitable<std::vector<AutoExportLogEntry>>
OldHttpService::autoExportHistory(std::optional<std::int64_t> cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<std::vector<AutoExportLogEntry>> {
        QueryItems query;
        if (cameraId) {
            query["channelId"] = routeId(*cameraId);
        }
        auto url = makeURL("autoexport/history", {}, query);
        // The reply is read as a JSON array, and each element is turned into one entry by
        // autoExportLogEntryFromJson through arrayFromJson.
        co_return co_await jsonClient_.fetch<std::vector<AutoExportLogEntry>>(
            jsonClient_.makeRequest(url, http::Method::get),
            [](const boost::json::value& json) { return arrayFromJson(json, autoExportLogEntryFromJson); });
    });
}

asio::awaitable<void> OldHttpService::deleteAutoExportHistory(std::int64_t id) {
    return guarded([this, id]() -> asio::awaitable<void> {
        // Only the URL is given to sendJSON, as in deleteMotionROIConfiguration. Success is judged
        // from the operation status in the reply, which requireSuccess checks along with the
        // message prefix.
        auto status = co_await sendJSON(makeURL("autoexport/history/{}", {std::to_string(id)}));
        requireSuccess(status, "Could not delete Daily Export history entry: ");
    });
}

asio::awaitable<void> OldHttpService::runAutoExportNow(std::int64_t cameraId) {
    return guarded([this, cameraId]() -> asio::awaitable<void> {
        // The camera goes in the JSON body under "cameraId", in the same routeId form that
        // autoExportHistory puts in its channelId query item.
        boost::json::object body{{"cameraId", routeId(cameraId)}};
        auto status = co_await sendJSON(makeURL("autoexport/run"), http::Method::post, std::move(body));
        requireSuccess(status, "Could not start Daily Export: ");
    });
}

asio::awaitable<AutoExportStatus> OldHttpService::autoExportStatus() {
    return guarded([this]() -> asio::awaitable<AutoExportStatus> {
        co_return co_await jsonClient_.fetch<AutoExportStatus>(
            jsonClient_.makeRequest(makeURL("autoexport/status"), http::Method::get), autoExportStatusFromJson);
    });
}

asio::awaitable<void> OldHttpService::setAutoExportDestPath(std::string path) {
    return guarded([this, path = std::move(path)]() -> asio::awaitable<void> {
        // The path is moved into the lambda's capture, so the coroutine owns its own copy across
        // the await rather than the caller's string.
        auto status =
            co_await sendJSON(makeURL("system/autoExport"), http::Method::put, boost::json::object{{"destPath", path}});
        requireSuccess(status, "Could not set Daily Export destination: ");
    });
}

} // namespace nvr
