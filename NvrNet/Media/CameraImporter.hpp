#pragma once

#include "NvrAPI/Camera.hpp"
#include "NvrAPI/NVRService.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Serialized.hpp"

#include <memory>
#include <vector>

namespace nvr {

// Copies camera definitions onto an NVR together with the schedules they use: a schedule whose text the NVR
// already has is reused, any other is created, and the cameras' schedule ids are rewritten to the NVR's ids
// before each camera is added. Calls go to the service one at a time in list order.
class CameraImporter : public platform::SerializedObject {
public:
    explicit CameraImporter(std::shared_ptr<NVRService> service,
                            asio::any_io_executor executor = platform::EventLoopGroup::shared().executor());

    // The cameras as the NVR stored them, in input order. The first NVRError of any service call ends the
    // import and is thrown unchanged; what was created before it stays on the NVR.
    asio::awaitable<std::vector<Camera>> importCameras(std::vector<Camera> cameras,
                                                       std::vector<ScheduleValue> definedSchedules);

private:
    const std::shared_ptr<NVRService> service_;
};

} // namespace nvr
