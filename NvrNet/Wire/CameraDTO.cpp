/*
 * Converts a camera between the recorder's all-string JSON record and the app's Camera.
 * cameraDTOFromJson reads the four required keys by hand and fills every optional field by walking
 * the member-pointer table, while toJson writes the head of the record by hand and resumes the
 * table from "InputChannel", so the table's order and its index 6 must stay in step with the
 * record. cameraFromDTO parses each text with a fixed default and clamps some ranges, and toDTO
 * formats the camera back, applying the same clamps where it does. Schedule references are packed
 * with the NVR id when read and reduced to the recorder's own number when written.
 */
#include "NvrNet/Wire/CameraDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

#include <algorithm>
#include <array>

namespace nvr {

namespace {

using Text = std::optional<std::string> CameraDTO::*;

// Pairs a wire key with a pointer to the DTO field that holds it, so one loop can decode every
// optional key.
struct TextKey {
    std::string_view key;
    Text field;
};

// The 42 optional keys. Decoding walks this table; encoding writes the record's own order below.
constexpr std::array<TextKey, 42> optionalKeys{{
    {"Id", &CameraDTO::id},
    {"Quality", &CameraDTO::quality},
    {"Port", &CameraDTO::port},
    {"UserName", &CameraDTO::userName},
    {"Password", &CameraDTO::password},
    {"Protocol", &CameraDTO::protocolName},
    {"InputChannel", &CameraDTO::inputChannel},
    {"FramesPerSecond", &CameraDTO::framesPerSecond},
    {"Profile", &CameraDTO::profile},
    {"PortRTSP", &CameraDTO::portRTSP},
    {"StreamUri", &CameraDTO::streamUri},
    {"Schedule", &CameraDTO::schedule},
    {"Inactive", &CameraDTO::inactive},
    {"Duration", &CameraDTO::duration},
    {"NeedAudio", &CameraDTO::needAudio},
    {"RtspDriver", &CameraDTO::rtspDriver},
    {"ContinuousRecordingFramerateMilliseconds", &CameraDTO::continuousRecordingFramerateMilliseconds},
    {"EventRecordingFramerateMilliseconds", &CameraDTO::eventRecordingFramerateMilliseconds},
    {"ScheduleInEvent", &CameraDTO::scheduleInEvent},
    {"ScheduleMailOnMotion", &CameraDTO::scheduleMailOnMotion},
    {"FtpUpload", &CameraDTO::ftpUpload},
    {"ScheduleNotifyiPhoneOnMotion", &CameraDTO::scheduleNotifyiPhoneOnMotion},
    {"iPhoneNotificationCooldown", &CameraDTO::iPhoneNotificationCooldown},
    {"EmailCooldown", &CameraDTO::emailCooldown},
    {"PtzCapabilities", &CameraDTO::ptzCapabilities},
    {"ServerMotionDetection", &CameraDTO::serverMotionDetection},
    {"ServerMotionDetectionThreshold", &CameraDTO::serverMotionDetectionThreshold},
    {"ServerFaceDetection", &CameraDTO::serverFaceDetection},
    {"ServerPersonDetection", &CameraDTO::serverPersonDetection},
    {"ServerObjectDetection", &CameraDTO::serverObjectDetection},
    {"DaemonUploadMode", &CameraDTO::daemonUploadMode},
    {"CloudflareArchiveMode", &CameraDTO::cloudflareArchiveMode},
    {"CloudflareRetentionDays", &CameraDTO::cloudflareRetentionDays},
    {"EventRecordingClassFilter", &CameraDTO::eventRecordingClassFilter},
    {"DaemonUploadStart", &CameraDTO::daemonUploadStart},
    {"AutoExportEnabled", &CameraDTO::autoExportEnabled},
    {"AutoExportMode", &CameraDTO::autoExportMode},
    {"AutoExportTimelapseIntervalSeconds", &CameraDTO::autoExportTimelapseIntervalSeconds},
    {"AutoExportTimelapseFps", &CameraDTO::autoExportTimelapseFps},
    {"AutoExportBackfillMode", &CameraDTO::autoExportBackfillMode},
    {"AutoExportBackfillFromFt", &CameraDTO::autoExportBackfillFromFt},
    {"AutoExportScheduleId", &CameraDTO::autoExportScheduleId},
}};

// ---- reading rules ----

std::string_view textOf(const std::optional<std::string>& text) {
    // An absent text becomes an empty view, so the parsers below see absent and empty text the
    // same way.
    return text ? std::string_view(*text) : std::string_view();
}

std::int64_t integerText(const std::optional<std::string>& text, std::int64_t fallback) {
    // Gives `fallback` whenever the text is absent or is not a 64-bit integer text, e.g. "abc" for
    // "Port" gives 80.
    return platform::parseInt64(textOf(text)).value_or(fallback);
}

std::int64_t atLeastZero(std::int64_t value) {
    // Negative values become 0, e.g. -5 gives 0; zero and positives pass unchanged.
    return std::max<std::int64_t>(value, 0);
}

std::int64_t percent(std::int64_t value) {
    // Keeps the value within 0 to 100, e.g. 250 gives 100 and -3 gives 0.
    return std::clamp<std::int64_t>(value, 0, 100);
}

// Only the exact texts "1" and "0" count; an absent value, "true", "yes" or " 1" all give
// `fallback`.
bool flag(const std::optional<std::string>& text, bool fallback) {
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    return fallback;
}

// Maps an integer text to the enum case at that index in `cases`.
template <class E, std::size_t N>
E ordinal(const std::optional<std::string>& text, const std::array<E, N>& cases, E fallback) {
    auto value = platform::parseInt64(textOf(text));
    // Absent, non-numeric, negative or too large values give `fallback`; with three cases, "3" is
    // already out of range.
    if (!value || *value < 0 || *value >= static_cast<std::int64_t>(N))
        return fallback;
    return cases[static_cast<std::size_t>(*value)];
}

std::int64_t scheduleReference(const std::optional<std::string>& text, std::int32_t nvrId, std::int32_t fallback) {
    // Parses the recorder's 32-bit schedule number, using `fallback` when it does not parse, and
    // packs it with the NVR id, e.g. an absent "Schedule" with fallback 1 gives pack(nvrId, 1).
    return GlobalID::pack(nvrId, platform::parseInt32(textOf(text)).value_or(fallback));
}

// ---- writing rules ----

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

std::string flagText(bool value) {
    return value ? "1" : "0";
}

std::string scheduleText(std::int64_t scheduleId) {
    // The inverse of scheduleReference: only the recorder-side number of the packed id is written.
    return decimal(GlobalID::remoteId(scheduleId));
}

// Empty texts become none, so toJson leaves the key out instead of sending "".
std::optional<std::string> unlessEmpty(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

} // namespace

CameraDTO cameraDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    CameraDTO dto;
    // A missing or non-string "UUID" fails here; a string that is not a UUID fails just below as
    // corrupted data naming the "UUID" key.
    const auto uuidText = wire::requiredString(object, "UUID");
    auto uuid = platform::Uuid::parse(uuidText);
    if (!uuid)
        throw platform::JsonDecodeError(platform::JsonDecodeError::Kind::dataCorrupted, "UUID", "UUID", uuidText,
                                        "Attempted to decode UUID from invalid UUID string.");
    dto.uuid = *uuid;
    dto.name = wire::requiredString(object, "Name");
    dto.address = wire::requiredString(object, "Address");
    dto.deviceType = wire::requiredString(object, "DeviceType");
    // Each table key that is absent or null leaves its field empty.
    for (const auto& [key, field] : optionalKeys)
        dto.*field = wire::optionalString(object, key);
    return dto;
}

boost::json::value toJson(const CameraDTO& dto) {
    platform::JsonObjectBuilder b;
    // Keys are written in the order of these calls, which keeps the record's order with "UUID"
    // second.
    b.addOptional("Id", dto.id);
    b.add("UUID", dto.uuid.string());
    b.add("Name", dto.name);
    b.add("Address", dto.address);
    b.addOptional("Quality", dto.quality);
    b.addOptional("Port", dto.port);
    b.addOptional("UserName", dto.userName);
    b.addOptional("Password", dto.password);
    b.addOptional("Protocol", dto.protocolName);
    // "DeviceType" sits between "Protocol" and "InputChannel" in the record, which is why it is
    // written here and the table loop skips the first six entries, "Id" through "Protocol", that
    // are written above.
    b.add("DeviceType", dto.deviceType);
    // The rest in the record's order, which the table keeps from "InputChannel" on.
    for (std::size_t i = 6; i < optionalKeys.size(); ++i)
        b.addOptional(optionalKeys[i].key, dto.*optionalKeys[i].field);
    return b.buildValue();
}

Camera cameraFromDTO(std::int32_t nvrId, const CameraDTO& dto) {
    // A missing or unparsable "Id" gives camera number 0.
    const std::int32_t number = platform::parseInt32(textOf(dto.id)).value_or(0);
    Camera camera(GlobalID::pack(nvrId, number), dto.uuid, dto.name, {}, {}, 0, {}, {});
    // Every schedule reference below is packed with this NVR id.
    const std::int32_t n = camera.nvrId;

    camera.address = dto.address;
    camera.quality = dto.quality.value_or("");
    // Absent or unparsable ports fall back to 80 here and 554 for RTSP; negatives become 0.
    camera.port = atLeastZero(integerText(dto.port, 80));
    camera.username = dto.userName.value_or("");
    camera.password = dto.password.value_or("");
    // Surrounding whitespace is dropped from the device type.
    camera.deviceTypeId = platform::trimmedWhitespace(dto.deviceType);
    camera.inputChannel = dto.inputChannel.value_or("");
    camera.fps = dto.framesPerSecond.value_or("");
    camera.profile = dto.profile.value_or("");
    camera.rtspPort = atLeastZero(integerText(dto.portRTSP, 554));
    camera.streamUri = dto.streamUri.value_or("");
    // Schedule defaults: 1 for continuous, in-event and auto-export schedules, 2 for mail and
    // iPhone notifications.
    camera.continuousRecordingScheduleId = scheduleReference(dto.schedule, n, 1);
    // Only the exact text "1" disables the camera; an absent value or any other text leaves it
    // enabled.
    camera.enabled = dto.inactive != "1";
    camera.setRetentionDaysInt(atLeastZero(integerText(dto.duration, 30)));
    camera.needAudio = flag(dto.needAudio, false);
    // "RtspDriver" is an index into allRTSPDrivers; anything outside it gives live555.
    camera.rtspDriver = ordinal(dto.rtspDriver, allRTSPDrivers, RTSPDriver::live555);
    camera.continuousRecordingFrameIntervalMs =
        atLeastZero(integerText(dto.continuousRecordingFramerateMilliseconds, 200));
    camera.eventRecordingFrameIntervalMs = atLeastZero(integerText(dto.eventRecordingFramerateMilliseconds, 200));
    camera.scheduleInEventId = scheduleReference(dto.scheduleInEvent, n, 1);
    camera.mailOnMotionScheduleId = scheduleReference(dto.scheduleMailOnMotion, n, 2);
    camera.ftpUpload = ordinal(dto.ftpUpload, allFtpUploadModes, FtpUploadMode::disabled);
    camera.notifyIPhoneOnMotionScheduleId = scheduleReference(dto.scheduleNotifyiPhoneOnMotion, n, 2);
    camera.iPhoneNotificationCooldownSeconds = atLeastZero(integerText(dto.iPhoneNotificationCooldown, 30));
    camera.emailCooldownSeconds = atLeastZero(integerText(dto.emailCooldown, 30));
    // Unlike the cooldowns, PTZ capabilities and the modes below are taken as parsed, negatives
    // included.
    camera.ptzCapabilities = integerText(dto.ptzCapabilities, 0);
    camera.serverMotionDetectionEnabled = flag(dto.serverMotionDetection, true);
    // E.g. "250" gives 100 and an absent threshold gives 20.
    camera.serverMotionDetectionThreshold = percent(integerText(dto.serverMotionDetectionThreshold, 20));
    camera.serverFaceDetectionEnabled = flag(dto.serverFaceDetection, false);
    camera.serverPersonDetectionEnabled = flag(dto.serverPersonDetection, true);
    camera.serverObjectDetectionEnabled = flag(dto.serverObjectDetection, true);
    camera.daemonUploadMode = integerText(dto.daemonUploadMode, 0);
    camera.cloudflareArchiveMode = integerText(dto.cloudflareArchiveMode, 0);
    camera.cloudflareRetentionDays = atLeastZero(integerText(dto.cloudflareRetentionDays, 30));
    // Read with the 32-bit parser, falling back to 0.
    camera.eventRecordingClassFilter = platform::parseInt32(textOf(dto.eventRecordingClassFilter)).value_or(0);
    camera.daemonUploadStartMs = integerText(dto.daemonUploadStart, 0);
    camera.autoExportEnabled = flag(dto.autoExportEnabled, false);
    camera.autoExportMode = integerText(dto.autoExportMode, 1);
    camera.autoExportTimelapseIntervalSeconds = atLeastZero(integerText(dto.autoExportTimelapseIntervalSeconds, 60));
    camera.autoExportTimelapseFps = atLeastZero(integerText(dto.autoExportTimelapseFps, 30));
    camera.autoExportBackfillMode = integerText(dto.autoExportBackfillMode, 0);
    camera.autoExportBackfillFromFt = integerText(dto.autoExportBackfillFromFt, 0);
    camera.autoExportScheduleId = scheduleReference(dto.autoExportScheduleId, n, 1);
    return camera;
}

// Fills every field except "Id" from the camera, so the result always carries the numeric and flag
// keys even at their defaults.
CameraDTO toDTO(const Camera& camera, std::optional<std::string> id) {
    CameraDTO dto;
    dto.id = std::move(id);
    dto.uuid = camera.uuid;
    dto.name = camera.name;
    dto.address = camera.address;
    // Empty quality, user name, password, input channel, fps and profile are left out rather than
    // sent empty.
    dto.quality = unlessEmpty(camera.quality);
    dto.port = decimal(camera.port);
    dto.userName = unlessEmpty(camera.username);
    dto.password = unlessEmpty(camera.password);
    // "Protocol" is always sent as "http", whatever the camera holds.
    dto.protocolName = "http";
    dto.deviceType = camera.deviceTypeId;
    dto.inputChannel = unlessEmpty(camera.inputChannel);
    dto.framesPerSecond = unlessEmpty(camera.fps);
    dto.profile = unlessEmpty(camera.profile);
    dto.portRTSP = decimal(camera.rtspPort);
    // Unlike the fields above, the stream URI is sent even when empty.
    dto.streamUri = camera.streamUri;
    dto.schedule = scheduleText(camera.continuousRecordingScheduleId);
    // Written as the reverse of the "Inactive" reading rule, so enabled cameras send "0".
    dto.inactive = camera.enabled ? "0" : "1";
    // The same zero floor used when reading keeps negative values from being sent.
    dto.duration = decimal(atLeastZero(camera.retentionDaysInt()));
    dto.needAudio = flagText(camera.needAudio);
    // Enums are sent as their raw numeric value.
    dto.rtspDriver = decimal(rawValue(camera.rtspDriver));
    dto.continuousRecordingFramerateMilliseconds = decimal(atLeastZero(camera.continuousRecordingFrameIntervalMs));
    dto.eventRecordingFramerateMilliseconds = decimal(atLeastZero(camera.eventRecordingFrameIntervalMs));
    dto.scheduleInEvent = scheduleText(camera.scheduleInEventId);
    dto.scheduleMailOnMotion = scheduleText(camera.mailOnMotionScheduleId);
    dto.ftpUpload = decimal(rawValue(camera.ftpUpload));
    dto.scheduleNotifyiPhoneOnMotion = scheduleText(camera.notifyIPhoneOnMotionScheduleId);
    dto.iPhoneNotificationCooldown = decimal(atLeastZero(camera.iPhoneNotificationCooldownSeconds));
    dto.emailCooldown = decimal(atLeastZero(camera.emailCooldownSeconds));
    dto.ptzCapabilities = decimal(camera.ptzCapabilities);
    dto.serverMotionDetection = flagText(camera.serverMotionDetectionEnabled);
    // The threshold is kept within 0 to 100 on the way out as well as on the way in.
    dto.serverMotionDetectionThreshold = decimal(percent(camera.serverMotionDetectionThreshold));
    dto.serverFaceDetection = flagText(camera.serverFaceDetectionEnabled);
    dto.serverPersonDetection = flagText(camera.serverPersonDetectionEnabled);
    dto.serverObjectDetection = flagText(camera.serverObjectDetectionEnabled);
    dto.daemonUploadMode = decimal(camera.daemonUploadMode);
    dto.cloudflareArchiveMode = decimal(camera.cloudflareArchiveMode);
    // The Cloudflare retention days are sent without the zero floor that reading applies.
    dto.cloudflareRetentionDays = decimal(camera.cloudflareRetentionDays);
    dto.eventRecordingClassFilter = decimal(camera.eventRecordingClassFilter);
    dto.daemonUploadStart = decimal(camera.daemonUploadStartMs);
    dto.autoExportEnabled = flagText(camera.autoExportEnabled);
    dto.autoExportMode = decimal(camera.autoExportMode);
    dto.autoExportTimelapseIntervalSeconds = decimal(atLeastZero(camera.autoExportTimelapseIntervalSeconds));
    dto.autoExportTimelapseFps = decimal(atLeastZero(camera.autoExportTimelapseFps));
    dto.autoExportBackfillMode = decimal(camera.autoExportBackfillMode);
    dto.autoExportBackfillFromFt = decimal(camera.autoExportBackfillFromFt);
    dto.autoExportScheduleId = scheduleText(camera.autoExportScheduleId);
    return dto;
}

CameraDTO CameraDTO::from(const Camera& camera) {
    // The "Id" text is the camera's number on its recorder, e.g. a camera numbered 7 there gives
    // "7".
    return toDTO(camera, decimal(GlobalID::remoteId(camera.id)));
}

} // namespace nvr
