#pragma once

// The NVR's catalogue of camera types: brands with their models, the type id per connection mode, and for
// each type which camera settings apply and which values they may take.

#include "NvrAPI/Capability.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nvr {

struct CameraBrand {
    enum class ModeEnum { jpeg, mjpeg, h264, rtsp, onvif };

    struct Model {
        // For each connection mode the model supports, the camera-type id to use in that mode.
        std::unordered_map<ModeEnum, std::string> codecs;
    };

    // Model name -> model.
    std::map<std::string, Model> models;
};

// "JPEG", "MJPEG", "H264", "RTSP", "ONVIF".
std::string_view rawValue(CameraBrand::ModeEnum mode);
// Exact, case-sensitive match of the whole text; anything else gives no case.
std::optional<CameraBrand::ModeEnum> modeEnumFromRaw(std::string_view raw);

// One camera type. Fields keep their catalogue spelling. Make one with designated initialisers; every
// field not named takes the value below (`hasMotionSchedule` only ever becomes true by assignment).
struct CameraTypeValue {
    std::string FriendlyName;
    std::string DeviceTypeId;
    std::optional<std::string> DefaultUsername;
    std::optional<std::string> DefaultPassword;
    bool hasRtspPort = false;
    bool hasRtspDriver = false;
    std::shared_ptr<CapabilityRepresentable> inputChannel;
    std::shared_ptr<CapabilityRepresentable> quality;
    std::shared_ptr<CapabilityRepresentable> fps;
    std::shared_ptr<CapabilityRepresentable> profile;
    std::shared_ptr<CapabilityRepresentable> retentionDays;
    std::optional<std::vector<std::string>> bonjourPrefixes;
    bool hasAudio = false;
    bool hasContinuousRecordingFrameIntervalMs = false;
    bool hasEventRecordingFrameIntervalMs = false;
    bool hasFtpUpload = false;
    bool hasScheduleInEvent = false;
    bool hasMailOnMotionSchedule = false;
    bool hasNotifyIPhoneOnMotionSchedule = false;
    bool hasServerMotionDetection = false;
    bool hasServerFaceDetection = false;
    bool hasServerPersonDetection = false;
    bool hasServerObjectDetection = false;
    bool hasEventTriggers = false;
    bool hasMotionSchedule = false;
    bool hasServerMotionDetectionThreshold = false;
    bool hasMotionDetectionSensitivity = false;
};

// The built-in camera-type ids, compared as whole texts (the blank after "generic." and the capital G of
// "Generic.Upload" included).
namespace DefaultCameraTypeIds {
inline constexpr std::string_view onvif = "generic. ONVIF.IpCamera";
inline constexpr std::string_view defaultId = "generic. ONVIF.IpCamera";
inline constexpr std::string_view jpegUrl = "generic. IpCamera.jpeg";
inline constexpr std::string_view mjpegUrl = "generic. IpCamera.mjpeg";
inline constexpr std::string_view rtspUrl = "generic. IpCamera.rtsp";
inline constexpr std::string_view upload = "Generic.Upload";

// True exactly for the three ids of cameras addressed by URL.
bool isURL(std::string_view typeId);
} // namespace DefaultCameraTypeIds

} // namespace nvr
