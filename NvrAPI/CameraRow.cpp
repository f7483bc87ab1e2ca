/*
 * Converts a Camera to and from its SQLite row. toDatabaseRow writes every field under its column
 * name: Booleans become integers 0 or 1, the UUID becomes its raw bytes, retentionDays becomes a
 * number and the two typed enumerations become raw values. cameraFromRow reads the same columns
 * back by name. It builds the camera through its designated constructor first, so nvrId comes from
 * "id", and then overwrites every other field from its column. Integer-coded settings such as
 * daemonUploadMode are copied unchecked in both directions, so a code outside its enumeration
 * survives a round trip and is interpreted only by the Camera views.
 */
#include "NvrAPI/CameraRow.hpp"

#include "NvrAPI/GlobalID.hpp"

#include <limits>

namespace nvr {

namespace {

// SQLite has no Boolean kind, so the flag is stored as integer 1 or 0.
platform::sqlite::Value boolValue(bool value) {
    return std::int64_t{value ? 1 : 0};
}

// Accepts either storage form: a BLOB goes through Uuid::fromBytes and text goes through
// Uuid::parse. Any other kind raises DecodeError. Every error names the column, and a BLOB that is
// rejected also reports its byte count.
platform::Uuid uuidFromColumn(const platform::sqlite::Row& row, std::string_view column) {
    const platform::sqlite::Value& value = row.value(column);
    if (const auto* blob = std::get_if<platform::sqlite::Blob>(&value)) {
        if (auto uuid = platform::Uuid::fromBytes(blob->data(), blob->size()))
            return *uuid;
        throw platform::sqlite::DecodeError(std::string(column),
                                            "BLOB of " + std::to_string(blob->size()) + " bytes is not a UUID");
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (auto uuid = platform::Uuid::parse(*text))
            return *uuid;
        throw platform::sqlite::DecodeError(std::string(column), "text is not a UUID");
    }
    throw platform::sqlite::DecodeError(std::string(column), "expected BLOB or TEXT, found " +
                                                                 std::string(platform::sqlite::kindName(value)));
}

} // namespace

platform::sqlite::ColumnMap toDatabaseRow(const Camera& c) {
    // The Blob on the next line is copied from this byte array, so the stored UUID is in binary
    // form, not text.
    const auto& uuidBytes = c.uuid.bytes();
    // The "nvrId" column is written from the field, but cameraFromRow ignores it and takes nvrId
    // from "id". retentionDays goes through retentionDaysInt, so text that is not a number is
    // stored as 0.
    return {
        {"id", c.id},
        {"nvrId", std::int64_t{c.nvrId}},
        {"uuid", platform::sqlite::Blob(uuidBytes.begin(), uuidBytes.end())},
        {"name", c.name},
        {"deviceTypeId", c.deviceTypeId},
        {"address", c.address},
        {"port", c.port},
        {"username", c.username},
        {"password", c.password},
        {"enabled", boolValue(c.enabled)},
        {"rtspPort", c.rtspPort},
        {"streamUri", c.streamUri},
        {"inputChannel", c.inputChannel},
        {"quality", c.quality},
        {"fps", c.fps},
        {"profile", c.profile},
        {"retentionDays", c.retentionDaysInt()},
        {"ptzCapabilities", c.ptzCapabilities},
        {"continuousRecordingScheduleId", c.continuousRecordingScheduleId},
        {"scheduleInEventId", c.scheduleInEventId},
        {"mailOnMotionScheduleId", c.mailOnMotionScheduleId},
        {"notifyIPhoneOnMotionScheduleId", c.notifyIPhoneOnMotionScheduleId},
        {"needAudio", boolValue(c.needAudio)},
        {"rtspDriverRaw", rawValue(c.rtspDriver)},
        {"continuousRecordingFrameIntervalMs", c.continuousRecordingFrameIntervalMs},
        {"eventRecordingFrameIntervalMs", c.eventRecordingFrameIntervalMs},
        {"ftpUploadRaw", rawValue(c.ftpUpload)},
        {"daemonUploadMode", c.daemonUploadMode},
        {"cloudflareArchiveMode", c.cloudflareArchiveMode},
        {"cloudflareRetentionDays", c.cloudflareRetentionDays},
        {"ssRetentionDays", c.ssRetentionDays},
        {"daemonUploadStartMs", c.daemonUploadStartMs},
        {"iPhoneNotificationCooldownSeconds", c.iPhoneNotificationCooldownSeconds},
        {"emailCooldownSeconds", c.emailCooldownSeconds},
        {"serverMotionDetectionEnabled", boolValue(c.serverMotionDetectionEnabled)},
        {"serverFaceDetectionEnabled", boolValue(c.serverFaceDetectionEnabled)},
        {"serverPersonDetectionEnabled", boolValue(c.serverPersonDetectionEnabled)},
        {"serverObjectDetectionEnabled", boolValue(c.serverObjectDetectionEnabled)},
        {"serverMotionDetectionThreshold", c.serverMotionDetectionThreshold},
        {"eventRecordingClassFilter", std::int64_t{c.eventRecordingClassFilter}},
        {"migration_pending", boolValue(c.migrationPending)},
        {"autoExportEnabled", boolValue(c.autoExportEnabled)},
        {"autoExportMode", c.autoExportMode},
        {"autoExportTimelapseIntervalSeconds", c.autoExportTimelapseIntervalSeconds},
        {"autoExportTimelapseFps", c.autoExportTimelapseFps},
        {"autoExportBackfillMode", c.autoExportBackfillMode},
        {"autoExportBackfillFromFt", c.autoExportBackfillFromFt},
        {"autoExportScheduleId", c.autoExportScheduleId},
    };
}

Camera cameraFromRow(const platform::sqlite::Row& row) {
    // "id" is read first because the constructor needs it to derive nvrId.
    std::int64_t id = row.integer("id");
    // The schedule ids set by the constructor are only provisional here: each of them,
    // autoExportScheduleId included, is overwritten from its own column below.
    Camera c(id, uuidFromColumn(row, "uuid"), row.text("name"), row.text("deviceTypeId"), row.text("address"),
             row.integer("port"), row.text("username"), row.text("password"));
    c.enabled = row.boolean("enabled");
    c.rtspPort = row.integer("rtspPort");
    c.streamUri = row.text("streamUri");
    c.inputChannel = row.text("inputChannel");
    c.quality = row.text("quality");
    c.fps = row.text("fps");
    c.profile = row.text("profile");
    // The column is an integer but the field is text: 30 becomes "30" and -5 becomes "-5".
    c.setRetentionDaysInt(row.integer("retentionDays"));
    c.ptzCapabilities = row.integer("ptzCapabilities");
    c.continuousRecordingScheduleId = row.integer("continuousRecordingScheduleId");
    c.scheduleInEventId = row.integer("scheduleInEventId");
    c.mailOnMotionScheduleId = row.integer("mailOnMotionScheduleId");
    c.notifyIPhoneOnMotionScheduleId = row.integer("notifyIPhoneOnMotionScheduleId");
    c.needAudio = row.boolean("needAudio");
    // rtspDriverFromRaw gives no case for an unknown number, and value_or then substitutes
    // live555, the field's default, instead of raising DecodeError.
    c.rtspDriver = rtspDriverFromRaw(row.integer("rtspDriverRaw")).value_or(RTSPDriver::live555);
    c.continuousRecordingFrameIntervalMs = row.integer("continuousRecordingFrameIntervalMs");
    c.eventRecordingFrameIntervalMs = row.integer("eventRecordingFrameIntervalMs");
    // ftpUploadModeFromRaw accepts only 0 to 2, so an ftpUploadRaw of 5 reads as disabled.
    c.ftpUpload = ftpUploadModeFromRaw(row.integer("ftpUploadRaw")).value_or(FtpUploadMode::disabled);
    // Stored unchecked: a code outside DaemonUploadMode reads as localOnly only when uploadMode()
    // is called.
    c.daemonUploadMode = row.integer("daemonUploadMode");
    c.cloudflareArchiveMode = row.integer("cloudflareArchiveMode");
    c.cloudflareRetentionDays = row.integer("cloudflareRetentionDays");
    c.ssRetentionDays = row.integer("ssRetentionDays");
    c.daemonUploadStartMs = row.integer("daemonUploadStartMs");
    c.iPhoneNotificationCooldownSeconds = row.integer("iPhoneNotificationCooldownSeconds");
    c.emailCooldownSeconds = row.integer("emailCooldownSeconds");
    c.serverMotionDetectionEnabled = row.boolean("serverMotionDetectionEnabled");
    c.serverFaceDetectionEnabled = row.boolean("serverFaceDetectionEnabled");
    c.serverPersonDetectionEnabled = row.boolean("serverPersonDetectionEnabled");
    c.serverObjectDetectionEnabled = row.boolean("serverObjectDetectionEnabled");
    c.serverMotionDetectionThreshold = row.integer("serverMotionDetectionThreshold");
    // When the column is absent the field keeps its default of 0. A present value is range-checked
    // before narrowing, so 2^31 raises DecodeError instead of wrapping to a negative filter.
    if (auto filter = row.optionalInteger("eventRecordingClassFilter")) {
        if (*filter < std::numeric_limits<std::int32_t>::min() || *filter > std::numeric_limits<std::int32_t>::max())
            throw platform::sqlite::DecodeError("eventRecordingClassFilter",
                                                "integer " + std::to_string(*filter) + " does not fit 32 bits");
        c.eventRecordingClassFilter = static_cast<std::int32_t>(*filter);
    }
    // The column name is in snake case, unlike the field and the other columns.
    c.migrationPending = row.boolean("migration_pending");
    c.autoExportEnabled = row.boolean("autoExportEnabled");
    c.autoExportMode = row.integer("autoExportMode");
    c.autoExportTimelapseIntervalSeconds = row.integer("autoExportTimelapseIntervalSeconds");
    c.autoExportTimelapseFps = row.integer("autoExportTimelapseFps");
    c.autoExportBackfillMode = row.integer("autoExportBackfillMode");
    c.autoExportBackfillFromFt = row.integer("autoExportBackfillFromFt");
    c.autoExportScheduleId = row.integer("autoExportScheduleId");
    return c;
}

} // namespace nvr
