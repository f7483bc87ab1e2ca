#pragma once

// One camera as an NVR keeps it: identity, how to reach it, stream and capability settings, schedules,
// retention, uploads, archive, daily export and server-side detections.

#include "NvrAPI/CameraOptions.hpp"
#include "NvrAPI/RTSPDriver.hpp"
#include "Platform/Text/Uuid.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nvr {

struct CameraTypeValue;

struct Camera {
    static constexpr std::string_view defaultName = "New Camera";
    // The table of the camera's row form.
    static constexpr std::string_view databaseTableName = "camera";

    // The designated initialiser: `nvrId` is the upper 32 bits of `id`, the schedule ids point at the
    // "Always" (local id 1) and "Never" (local id 2) schedules of that NVR, and every other field takes its
    // default below.
    Camera(std::int64_t id, platform::Uuid uuid, std::string name, std::string deviceTypeId, std::string address,
           std::int64_t port, std::string username, std::string password);
    // The same with id 0, nil UUID and empty texts; a placeholder for containers and results.
    Camera() : Camera(0, platform::Uuid(), {}, {}, {}, 0, {}, {}) {}

    // `id` and `nvrId` are the record's identity: set when made, not meant to change afterwards.
    std::int64_t id;
    std::int32_t nvrId;
    platform::Uuid uuid;
    std::string name;
    std::string deviceTypeId;
    std::string address;
    std::int64_t port;
    std::string username;
    std::string password;
    bool enabled = true;
    std::int64_t rtspPort = 554;
    std::string streamUri;
    std::string inputChannel;
    std::string quality;
    std::string fps;
    std::string profile;
    std::string retentionDays = "30";
    std::int64_t ptzCapabilities = 0;
    std::int64_t continuousRecordingScheduleId;
    std::int64_t scheduleInEventId;
    std::int64_t mailOnMotionScheduleId;
    std::int64_t notifyIPhoneOnMotionScheduleId;
    bool needAudio = false;
    RTSPDriver rtspDriver = RTSPDriver::live555;
    std::int64_t continuousRecordingFrameIntervalMs = 200;
    std::int64_t eventRecordingFrameIntervalMs = 200;
    FtpUploadMode ftpUpload = FtpUploadMode::disabled;
    std::int64_t daemonUploadMode = rawValue(DaemonUploadMode::localOnly);
    std::int64_t cloudflareArchiveMode = rawValue(CloudflareArchiveMode::off);
    std::int64_t cloudflareRetentionDays = 30;
    std::int64_t ssRetentionDays = 30;
    std::int64_t daemonUploadStartMs = 0;
    bool autoExportEnabled = false;
    std::int64_t autoExportMode = rawValue(AutoExportMode::timelapse);
    std::int64_t autoExportTimelapseIntervalSeconds = 60;
    std::int64_t autoExportTimelapseFps = 30;
    std::int64_t autoExportBackfillMode = rawValue(AutoExportBackfillMode::forwardOnly);
    std::int64_t autoExportBackfillFromFt = 0;
    std::int64_t autoExportScheduleId;
    std::int64_t iPhoneNotificationCooldownSeconds = 30;
    std::int64_t emailCooldownSeconds = 30;
    bool serverMotionDetectionEnabled = true;
    bool serverFaceDetectionEnabled = false;
    bool serverPersonDetectionEnabled = true;
    bool serverObjectDetectionEnabled = true;
    std::int64_t serverMotionDetectionThreshold = 20;
    std::int32_t eventRecordingClassFilter = 0;
    bool migrationPending = false;

    // Views of the integer-coded settings. Each setter changes only the field its getter reads.

    // `retentionDays` as a number: an optional sign and ASCII digits within 64 bits, else 0. Setting writes
    // plain decimal text.
    std::int64_t retentionDaysInt() const;
    void setRetentionDaysInt(std::int64_t days);

    // A code outside the enumeration reads as localOnly.
    DaemonUploadMode uploadMode() const;
    void setUploadMode(DaemonUploadMode mode);
    // The two Booleans never produce an events-only mode, and never "neither record nor upload".
    bool recordLocally() const;
    void setRecordLocally(bool value);
    bool uploadToStorageServer() const;
    void setUploadToStorageServer(bool value);

    // 1 is eventsOnly, 2 continuous, anything else off. Setting the Boolean true gives eventsOnly.
    CloudflareArchiveMode cloudflareMode() const;
    void setCloudflareMode(CloudflareArchiveMode mode);
    bool archiveToCloudflare() const;
    void setArchiveToCloudflare(bool value);

    // 1 is timelapse, anything else continuous.
    AutoExportMode autoExportModeValue() const;
    void setAutoExportModeValue(AutoExportMode mode);
    // 1 is explicitDate, 2 oldestPossible, anything else forwardOnly.
    AutoExportBackfillMode autoExportBackfillModeValue() const;
    void setAutoExportBackfillModeValue(AutoExportBackfillMode mode);

    // Renumbers the continuous, event, e-mail and phone schedule ids by `mapping` (old id -> new id), each
    // looked up once; the daily-export schedule is left alone.
    void applyScheduleMapping(const std::unordered_map<std::int64_t, std::int64_t>& mapping);

    // A copy adjusted to a camera type: RTSP port and the capability values the type allows.
    Camera withDefaults(const CameraTypeValue& type) const;

    friend bool operator==(const Camera&, const Camera&) = default;
};

// "rec" + the NVR id + "|cam" + the camera's id on that NVR, e.g. "rec1|cam5".
std::string strId(std::int64_t id);

// JSON: exactly the 48 field names as keys; every key is required on decoding, extra keys are ignored. The
// UUID is upper-case 8-4-4-4-12 text; `rtspDriver` and `ftpUpload` are raw numbers. The password is part of
// this form, so whoever stores it owns keeping it safe.
boost::json::value toJson(const Camera& camera);
Camera cameraFromJson(const boost::json::value& json);

} // namespace nvr
