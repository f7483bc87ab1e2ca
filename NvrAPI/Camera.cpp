/*
 * Builds cameras with default schedule ids, translates their raw integer settings into typed modes
 * and back, and converts them to and from JSON. The constructor derives the NVR id and the
 * schedule ids from the camera id. The raw integer fields stay the stored values: each getter
 * picks a fallback for unknown codes, and each setter writes a raw code back. toJson and
 * cameraFromJson carry the same 48 keys.
 */
#include "NvrAPI/Camera.hpp"

#include "NvrAPI/CameraOptionsJson.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Text/Numbers.hpp"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace nvr {

namespace {

// The first id of the camera's own NVR: `id` with its lower 32 bits cleared.
std::int64_t nvrBase(std::int64_t id) {
    // Masks through uint64_t so that no bitwise work is done on a negative signed value;
    // 0x0000'0003'0000'0007 becomes 0x0000'0003'0000'0000.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(id) & 0xFFFF'FFFF'0000'0000ULL);
}

} // namespace

// Only the identity and connection fields come from the arguments. nvrId is derived from id. The
// five schedule ids start at ScheduleValue::alwaysId or neverId within this camera's NVR range:
// continuous recording, event and auto-export use always, and the mail and iPhone motion alerts
// use never.
Camera::Camera(std::int64_t id, platform::Uuid uuid, std::string name, std::string deviceTypeId, std::string address,
               std::int64_t port, std::string username, std::string password)
    : id(id), nvrId(GlobalID::nvrId(id)), uuid(uuid), name(std::move(name)), deviceTypeId(std::move(deviceTypeId)),
      address(std::move(address)), port(port), username(std::move(username)), password(std::move(password)),
      continuousRecordingScheduleId(nvrBase(id) | ScheduleValue::alwaysId),
      scheduleInEventId(nvrBase(id) | ScheduleValue::alwaysId),
      mailOnMotionScheduleId(nvrBase(id) | ScheduleValue::neverId),
      notifyIPhoneOnMotionScheduleId(nvrBase(id) | ScheduleValue::neverId),
      autoExportScheduleId(nvrBase(id) | ScheduleValue::alwaysId) {}

std::int64_t Camera::retentionDaysInt() const {
    // Text that parseInt64 rejects reads as 0, so a malformed retentionDays looks like zero days.
    return platform::parseInt64(retentionDays).value_or(0);
}

void Camera::setRetentionDaysInt(std::int64_t days) {
    // Writes plain decimal, so 30 becomes "30" and a negative count keeps its sign.
    retentionDays = std::to_string(days);
}

DaemonUploadMode Camera::uploadMode() const {
    // An unknown raw code reads as localOnly; the raw field itself is left as stored.
    return daemonUploadModeFromRaw(daemonUploadMode).value_or(DaemonUploadMode::localOnly);
}

void Camera::setUploadMode(DaemonUploadMode mode) {
    daemonUploadMode = rawValue(mode);
}

bool Camera::recordLocally() const {
    // Reads the raw field directly. Codes 1 and 3 are the only ones without local recording, so 0,
    // 2, 4 and any unknown code count as recording locally.
    return daemonUploadMode != 1 && daemonUploadMode != 3;
}

void Camera::setRecordLocally(bool value) {
    // Keeps the current Storage Server choice and rebuilds the raw code from both flags through
    // makeDaemonUploadMode.
    setUploadMode(makeDaemonUploadMode(value, uploadToStorageServer()));
}

bool Camera::uploadToStorageServer() const {
    // Codes 1 through 4 upload; 0 and anything outside 1...4 do not.
    return daemonUploadMode >= 1 && daemonUploadMode <= 4;
}

void Camera::setUploadToStorageServer(bool value) {
    // Here the local flag comes through uploadMode(), so an unknown raw code first counts as
    // localOnly before the two flags are recombined.
    setUploadMode(makeDaemonUploadMode(recordsLocally(uploadMode()), value));
}

CloudflareArchiveMode Camera::cloudflareMode() const {
    // 1 and 2 are the only archiving codes; 0 and every unknown code read as off.
    switch (cloudflareArchiveMode) {
    case 1:
        return CloudflareArchiveMode::eventsOnly;
    case 2:
        return CloudflareArchiveMode::continuous;
    default:
        return CloudflareArchiveMode::off;
    }
}

void Camera::setCloudflareMode(CloudflareArchiveMode mode) {
    cloudflareArchiveMode = rawValue(mode);
}

bool Camera::archiveToCloudflare() const {
    return cloudflareArchiveMode == 1 || cloudflareArchiveMode == 2;
}

void Camera::setArchiveToCloudflare(bool value) {
    // Turning archiving on always picks eventsOnly, so a camera in continuous mode (2) that is set
    // on again drops to 1.
    setCloudflareMode(value ? CloudflareArchiveMode::eventsOnly : CloudflareArchiveMode::off);
}

AutoExportMode Camera::autoExportModeValue() const {
    // Only code 1 means timelapse; 0 and every other code read as continuous.
    return autoExportMode == 1 ? AutoExportMode::timelapse : AutoExportMode::continuous;
}

void Camera::setAutoExportModeValue(AutoExportMode mode) {
    autoExportMode = rawValue(mode);
}

AutoExportBackfillMode Camera::autoExportBackfillModeValue() const {
    // 1 and 2 pick a starting point; any other code falls back to forwardOnly.
    switch (autoExportBackfillMode) {
    case 1:
        return AutoExportBackfillMode::explicitDate;
    case 2:
        return AutoExportBackfillMode::oldestPossible;
    default:
        return AutoExportBackfillMode::forwardOnly;
    }
}

void Camera::setAutoExportBackfillModeValue(AutoExportBackfillMode mode) {
    autoExportBackfillMode = rawValue(mode);
}

void Camera::applyScheduleMapping(const std::unordered_map<std::int64_t, std::int64_t>& mapping) {
    // An empty mapping returns at once; the loop below would change nothing anyway.
    if (mapping.empty())
        return;
    // Only these four ids are remapped, and autoExportScheduleId keeps its value. An id with no
    // entry in the mapping is left as it is, so a mapping {5: 9} changes just the fields holding
    // 5.
    for (std::int64_t* field : {&continuousRecordingScheduleId, &scheduleInEventId, &mailOnMotionScheduleId,
                                &notifyIPhoneOnMotionScheduleId}) {
        if (auto found = mapping.find(*field); found != mapping.end())
            *field = found->second;
    }
}

std::string strId(std::int64_t id) {
    // Joins the camera's NVR id and its remote id from GlobalID into the form
    // rec<nvr>|cam<remote>.
    return "rec" + std::to_string(GlobalID::nvrId(id)) + "|cam" + std::to_string(GlobalID::remoteId(id));
}

boost::json::value toJson(const Camera& c) {
    boost::json::object o;
    // Matches the 48 keys emplaced below, so the object is not regrown while it is filled.
    o.reserve(48);
    o.emplace("id", c.id);
    o.emplace("nvrId", c.nvrId);
    o.emplace("uuid", c.uuid.string());
    o.emplace("name", c.name);
    o.emplace("deviceTypeId", c.deviceTypeId);
    o.emplace("address", c.address);
    o.emplace("port", c.port);
    o.emplace("username", c.username);
    o.emplace("password", c.password);
    o.emplace("enabled", c.enabled);
    o.emplace("rtspPort", c.rtspPort);
    o.emplace("streamUri", c.streamUri);
    o.emplace("inputChannel", c.inputChannel);
    o.emplace("quality", c.quality);
    o.emplace("fps", c.fps);
    o.emplace("profile", c.profile);
    o.emplace("retentionDays", c.retentionDays);
    o.emplace("ptzCapabilities", c.ptzCapabilities);
    o.emplace("continuousRecordingScheduleId", c.continuousRecordingScheduleId);
    o.emplace("scheduleInEventId", c.scheduleInEventId);
    o.emplace("mailOnMotionScheduleId", c.mailOnMotionScheduleId);
    o.emplace("notifyIPhoneOnMotionScheduleId", c.notifyIPhoneOnMotionScheduleId);
    o.emplace("needAudio", c.needAudio);
    // Enum-typed fields go out as their raw values, while the integer mode fields go out as the
    // stored codes, unknown codes included.
    o.emplace("rtspDriver", rawValue(c.rtspDriver));
    o.emplace("continuousRecordingFrameIntervalMs", c.continuousRecordingFrameIntervalMs);
    o.emplace("eventRecordingFrameIntervalMs", c.eventRecordingFrameIntervalMs);
    o.emplace("ftpUpload", rawValue(c.ftpUpload));
    o.emplace("daemonUploadMode", c.daemonUploadMode);
    o.emplace("cloudflareArchiveMode", c.cloudflareArchiveMode);
    o.emplace("cloudflareRetentionDays", c.cloudflareRetentionDays);
    o.emplace("ssRetentionDays", c.ssRetentionDays);
    o.emplace("daemonUploadStartMs", c.daemonUploadStartMs);
    o.emplace("autoExportEnabled", c.autoExportEnabled);
    o.emplace("autoExportMode", c.autoExportMode);
    o.emplace("autoExportTimelapseIntervalSeconds", c.autoExportTimelapseIntervalSeconds);
    o.emplace("autoExportTimelapseFps", c.autoExportTimelapseFps);
    o.emplace("autoExportBackfillMode", c.autoExportBackfillMode);
    o.emplace("autoExportBackfillFromFt", c.autoExportBackfillFromFt);
    o.emplace("autoExportScheduleId", c.autoExportScheduleId);
    o.emplace("iPhoneNotificationCooldownSeconds", c.iPhoneNotificationCooldownSeconds);
    o.emplace("emailCooldownSeconds", c.emailCooldownSeconds);
    o.emplace("serverMotionDetectionEnabled", c.serverMotionDetectionEnabled);
    o.emplace("serverFaceDetectionEnabled", c.serverFaceDetectionEnabled);
    o.emplace("serverPersonDetectionEnabled", c.serverPersonDetectionEnabled);
    o.emplace("serverObjectDetectionEnabled", c.serverObjectDetectionEnabled);
    o.emplace("serverMotionDetectionThreshold", c.serverMotionDetectionThreshold);
    o.emplace("eventRecordingClassFilter", c.eventRecordingClassFilter);
    o.emplace("migrationPending", c.migrationPending);
    return o;
}

Camera cameraFromJson(const boost::json::value& json) {
    platform::JsonObjectReader r(json);
    // The UUID is read and checked first because the constructor needs it. A string that
    // Uuid::parse rejects is reported against the uuid key, and *uuid below relies on that report
    // not returning.
    auto uuidField = r.at("uuid");
    auto uuidText = uuidField.as<std::string>();
    auto uuid = platform::Uuid::parse(uuidText);
    if (!uuid)
        uuidField.throwDataCorrupted("UUID", uuidText, "Attempted to decode UUID from invalid UUID string.");

    // The constructor's derived nvrId and default schedule ids are all replaced by the stored
    // values read below.
    Camera c(r.required<std::int64_t>("id"), *uuid, r.required<std::string>("name"),
             r.required<std::string>("deviceTypeId"), r.required<std::string>("address"),
             r.required<std::int64_t>("port"), r.required<std::string>("username"),
             r.required<std::string>("password"));
    // Every key is required and taken as given, the NVR id included.
    c.nvrId = r.required<std::int32_t>("nvrId");
    c.enabled = r.required<bool>("enabled");
    c.rtspPort = r.required<std::int64_t>("rtspPort");
    c.streamUri = r.required<std::string>("streamUri");
    c.inputChannel = r.required<std::string>("inputChannel");
    c.quality = r.required<std::string>("quality");
    c.fps = r.required<std::string>("fps");
    c.profile = r.required<std::string>("profile");
    c.retentionDays = r.required<std::string>("retentionDays");
    c.ptzCapabilities = r.required<std::int64_t>("ptzCapabilities");
    c.continuousRecordingScheduleId = r.required<std::int64_t>("continuousRecordingScheduleId");
    c.scheduleInEventId = r.required<std::int64_t>("scheduleInEventId");
    c.mailOnMotionScheduleId = r.required<std::int64_t>("mailOnMotionScheduleId");
    c.notifyIPhoneOnMotionScheduleId = r.required<std::int64_t>("notifyIPhoneOnMotionScheduleId");
    c.needAudio = r.required<bool>("needAudio");
    // rtspDriver and ftpUpload go through their own decoders, which can reject a value. The
    // integer mode codes below are taken unchecked and are interpreted only by the getters.
    c.rtspDriver = r.required("rtspDriver", rtspDriverFromJson);
    c.continuousRecordingFrameIntervalMs = r.required<std::int64_t>("continuousRecordingFrameIntervalMs");
    c.eventRecordingFrameIntervalMs = r.required<std::int64_t>("eventRecordingFrameIntervalMs");
    c.ftpUpload = r.required("ftpUpload", ftpUploadModeFromJson);
    c.daemonUploadMode = r.required<std::int64_t>("daemonUploadMode");
    c.cloudflareArchiveMode = r.required<std::int64_t>("cloudflareArchiveMode");
    c.cloudflareRetentionDays = r.required<std::int64_t>("cloudflareRetentionDays");
    c.ssRetentionDays = r.required<std::int64_t>("ssRetentionDays");
    c.daemonUploadStartMs = r.required<std::int64_t>("daemonUploadStartMs");
    c.autoExportEnabled = r.required<bool>("autoExportEnabled");
    c.autoExportMode = r.required<std::int64_t>("autoExportMode");
    c.autoExportTimelapseIntervalSeconds = r.required<std::int64_t>("autoExportTimelapseIntervalSeconds");
    c.autoExportTimelapseFps = r.required<std::int64_t>("autoExportTimelapseFps");
    c.autoExportBackfillMode = r.required<std::int64_t>("autoExportBackfillMode");
    c.autoExportBackfillFromFt = r.required<std::int64_t>("autoExportBackfillFromFt");
    // Read like the other schedule ids, though applyScheduleMapping never remaps this one.
    c.autoExportScheduleId = r.required<std::int64_t>("autoExportScheduleId");
    c.iPhoneNotificationCooldownSeconds = r.required<std::int64_t>("iPhoneNotificationCooldownSeconds");
    c.emailCooldownSeconds = r.required<std::int64_t>("emailCooldownSeconds");
    c.serverMotionDetectionEnabled = r.required<bool>("serverMotionDetectionEnabled");
    c.serverFaceDetectionEnabled = r.required<bool>("serverFaceDetectionEnabled");
    c.serverPersonDetectionEnabled = r.required<bool>("serverPersonDetectionEnabled");
    c.serverObjectDetectionEnabled = r.required<bool>("serverObjectDetectionEnabled");
    c.serverMotionDetectionThreshold = r.required<std::int64_t>("serverMotionDetectionThreshold");
    c.eventRecordingClassFilter = r.required<std::int32_t>("eventRecordingClassFilter");
    c.migrationPending = r.required<bool>("migrationPending");
    return c;
}

} // namespace nvr
