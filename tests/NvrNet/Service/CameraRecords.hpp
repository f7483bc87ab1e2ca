#pragma once

// Camera records for the service tests: a camera of the type "Acme.X", and the recorder's answer for that type
// (one with an RTSP port, so completing a camera whose RTSP port is 0 gives it 554).

#include "NvrAPI/Camera.hpp"
#include "support/FakeRecorder.hpp"

#include <cstdint>
#include <string>

namespace service_testing {

inline const char* const kAcmeTypePath = "/vtnvr/cameratypes/types/Acme.X";
inline const char* const kAcmeCameraUuid = "6F9619FF-8B86-D011-B42D-00C04FC964FF";

inline testing_support::ScriptedReply acmeTypeReply() {
    return testing_support::FakeRecorder::json(200, R"({"ver":"7","name":"Acme.X","capabilities":[{"param":"PortRTSP",)"
                                                    R"("friendlyName":"RTSP port","kind":"String","default":"554"}]})");
}

// Named `name`, with the password "pw" and the RTSP port 0.
inline nvr::Camera acmeCamera(std::int64_t id, std::string name) {
    nvr::Camera camera(id, platform::Uuid::parse(kAcmeCameraUuid).value(), std::move(name), "Acme.X", "10.0.0.9", 80,
                       "admin", "pw");
    camera.rtspPort = 0;
    return camera;
}

} // namespace service_testing
