/*
 * Runs the whole import as one serialized step: it fetches the NVR's schedules once, maps each
 * defined schedule id to an existing or newly added NVR schedule by matching text, then rewrites
 * and adds each camera in turn.
 */
#include "NvrNet/Media/CameraImporter.hpp"

#include <algorithm>
#include <unordered_map>

namespace nvr {

CameraImporter::CameraImporter(std::shared_ptr<NVRService> service, asio::any_io_executor executor)
    : SerializedObject(executor), service_(std::move(service)) {}

asio::awaitable<std::vector<Camera>> CameraImporter::importCameras(std::vector<Camera> cameras,
                                                                   std::vector<ScheduleValue> definedSchedules) {
    return serialized([this, cameras = std::move(cameras),
                       definedSchedules = std::move(definedSchedules)]() -> asio::awaitable<std::vector<Camera>> {
        const std::vector<ScheduleValue> existing = co_await service_->listSchedules();
        // Keys are the ids in the input and values the NVR's ids; a defined schedule 7 whose text
        // matches NVR schedule 42 maps 7 to 42.
        std::unordered_map<std::int64_t, std::int64_t> mapping;
        for (const auto& defined : definedSchedules) {
            auto match = std::find_if(existing.begin(), existing.end(), [&](const ScheduleValue& schedule) {
                return schedule.scheduleString == defined.scheduleString;
            });
            // Schedules created here are not added to `existing`: two defined schedules of the same new
            // text are created twice, each keeping its own id.
            if (match != existing.end()) {
                // A defined id that appears twice overwrites its earlier entry, so the last
                // occurrence decides.
                mapping[defined.id] = match->id;
            } else {
                mapping[defined.id] = (co_await service_->addSchedule(defined)).id;
            }
        }
        std::vector<Camera> stored;
        stored.reserve(cameras.size());
        // Each camera is taken by copy so its schedule ids can be rewritten before it is moved
        // into addCamera.
        for (Camera camera : cameras) {
            camera.applyScheduleMapping(mapping);
            stored.push_back(co_await service_->addCamera(std::move(camera)));
        }
        co_return stored;
    });
}

} // namespace nvr
