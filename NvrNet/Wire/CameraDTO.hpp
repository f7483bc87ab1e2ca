#pragma once

// A camera as the recorder's API sends and takes it: one JSON object of 46 capitalised keys whose values are
// all JSON strings (numbers as decimal texts, yes/no as "1"/"0", the identity as a UUID text).

#include "NvrAPI/Camera.hpp"
#include "Platform/Text/Uuid.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct CameraDTO {
    std::optional<std::string> id;           // "Id"
    platform::Uuid uuid;                     // "UUID", required
    std::string name;                        // "Name", required
    std::string address;                     // "Address", required
    std::optional<std::string> quality;      // "Quality"
    std::optional<std::string> port;         // "Port"
    std::optional<std::string> userName;     // "UserName"
    std::optional<std::string> password;     // "Password"
    std::optional<std::string> protocolName; // "Protocol"
    std::string deviceType;                  // "DeviceType", required
    std::optional<std::string> inputChannel; // "InputChannel"
    std::optional<std::string> framesPerSecond;
    std::optional<std::string> profile;
    std::optional<std::string> portRTSP;
    std::optional<std::string> streamUri;
    std::optional<std::string> schedule;
    std::optional<std::string> inactive;
    std::optional<std::string> duration;
    std::optional<std::string> needAudio;
    std::optional<std::string> rtspDriver;
    std::optional<std::string> continuousRecordingFramerateMilliseconds;
    std::optional<std::string> eventRecordingFramerateMilliseconds;
    std::optional<std::string> scheduleInEvent;
    std::optional<std::string> scheduleMailOnMotion;
    std::optional<std::string> ftpUpload;
    std::optional<std::string> scheduleNotifyiPhoneOnMotion;
    std::optional<std::string> iPhoneNotificationCooldown;
    std::optional<std::string> emailCooldown;
    std::optional<std::string> ptzCapabilities;
    std::optional<std::string> serverMotionDetection;
    std::optional<std::string> serverMotionDetectionThreshold;
    std::optional<std::string> serverFaceDetection;
    std::optional<std::string> serverPersonDetection;
    std::optional<std::string> serverObjectDetection;
    std::optional<std::string> daemonUploadMode;
    std::optional<std::string> cloudflareArchiveMode;
    std::optional<std::string> cloudflareRetentionDays;
    std::optional<std::string> eventRecordingClassFilter;
    std::optional<std::string> daemonUploadStart;
    std::optional<std::string> autoExportEnabled;
    std::optional<std::string> autoExportMode;
    std::optional<std::string> autoExportTimelapseIntervalSeconds;
    std::optional<std::string> autoExportTimelapseFps;
    std::optional<std::string> autoExportBackfillMode;
    std::optional<std::string> autoExportBackfillFromFt;
    std::optional<std::string> autoExportScheduleId;

    // The record to send for `camera`, with the camera's number on its recorder (the lower 32 bits of its id,
    // signed) as "Id".
    static CameraDTO from(const Camera& camera);

    friend bool operator==(const CameraDTO&, const CameraDTO&) = default;
};

// JSON: every key optional except "UUID", "Name", "Address" and "DeviceType"; every present non-null value
// must be a JSON string and "UUID" a UUID text. Absent fields are left out when encoding; the UUID is
// written in upper case.
CameraDTO cameraDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const CameraDTO& dto);

// The received record as a camera of NVR `nvrId`: every text parsed, with the camera's default wherever a
// value is absent or does not parse ("Id" 0, "Port" 80). Never fails.
Camera cameraFromDTO(std::int32_t nvrId, const CameraDTO& dto);

// The record to send for `camera`; "Id" is `id` unchanged, left out when none. Never fails.
CameraDTO toDTO(const Camera& camera, std::optional<std::string> id);

} // namespace nvr
