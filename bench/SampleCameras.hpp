#pragma once

// The cameras the camera benchmarks decode: distinct ids, UUIDs, names, addresses and passwords, as a recorder
// with many cameras lists them.

#include "NvrAPI/Camera.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"

#include <boost/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

inline nvr::Camera sampleCamera(int i, std::string deviceType) {
    platform::Uuid::Bytes bytes{};
    for (std::size_t b = 0; b < bytes.size(); ++b)
        bytes[b] = static_cast<std::uint8_t>(i * 31 + b);
    nvr::Camera camera(nvr::GlobalID::pack(1, i), platform::Uuid(bytes), "Camera " + std::to_string(i),
                       std::move(deviceType), "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256), 80,
                       "admin", "password" + std::to_string(i));
    camera.streamUri = "rtsp://10.0.0.1:554/stream" + std::to_string(i);
    camera.quality = "high";
    camera.fps = "15";
    return camera;
}

// `count` sample cameras as the recorder's "devices" listing sends them.
inline std::string sampleCameraListText(int count, const std::string& deviceType) {
    boost::json::array cameras;
    cameras.reserve(count);
    for (int i = 0; i < count; ++i)
        cameras.push_back(nvr::toJson(nvr::CameraDTO::from(sampleCamera(i, deviceType))));
    return boost::json::serialize(cameras);
}

} // namespace bench
