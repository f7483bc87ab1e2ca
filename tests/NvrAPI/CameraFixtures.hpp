/*
 * Builds shared test data for camera serialisation tests: a fixed UUID, a camera with every field
 * set to a distinct value, the ordered list of camera JSON keys, and helpers that edit a database
 * column list or turn it into a Row. Tests usually call toDatabaseRow on fullyCustomCamera, alter
 * the column list with withoutColumn or withColumn, and pass the result through rowFrom to a
 * reader. That way the reader runs without SQLite and can meet rows the schema would reject. Every
 * helper returns a new object built from its arguments, so fixtures share no mutable state between
 * tests.
 */
#pragma once

// Cameras for round-trip tests: every field differs from its default and from every other field of the
// same type, so a dropped, swapped or mistyped field shows up as an inequality.

#include "NvrAPI/Camera.hpp"
#include "Platform/Sqlite/Row.hpp"
#include "Platform/Sqlite/Value.hpp"

#include <string>
#include <vector>

namespace camera_fixtures {

// The parse result is dereferenced unchecked, so the literal must stay a well-formed UUID. Tests
// compare its bytes() against the stored BLOB and its text against UUID columns written as text.
inline platform::Uuid sampleUuid() {
    return *platform::Uuid::parse("0A1B2C3D-4E5F-4061-8728-394A5B6C7D8E");
}

inline nvr::Camera fullyCustomCamera() {
    // The id is 7 * 2^32 + 3 = 30064771075, and the row tests expect the nvrId column to carry
    // only its upper half, 7. The password mixes both quote characters with SQL text, so a round
    // trip through SQLite checks that it comes back byte for byte.
    nvr::Camera c((std::int64_t{7} << 32) + 3, sampleUuid(), "Porch", "acme.PTZ-9", "10.0.0.7", 8080, "admin",
                  "s3cr\"et'; DROP TABLE camera;--");
    c.enabled = false;
    c.rtspPort = 8554;
    c.streamUri = "rtsp://10.0.0.7/live";
    c.inputChannel = "ch2";
    c.quality = "high";
    c.fps = "15";
    c.profile = "main";
    c.retentionDays = "14";
    c.ptzCapabilities = 101;
    c.continuousRecordingScheduleId = 102;
    c.scheduleInEventId = 103;
    c.mailOnMotionScheduleId = 104;
    c.notifyIPhoneOnMotionScheduleId = 105;
    c.needAudio = true;
    c.rtspDriver = nvr::RTSPDriver::vantorix;
    c.continuousRecordingFrameIntervalMs = 106;
    c.eventRecordingFrameIntervalMs = 107;
    c.ftpUpload = nvr::FtpUploadMode::eventsAndContinuous;
    c.daemonUploadMode = 3;
    c.cloudflareArchiveMode = 2;
    c.cloudflareRetentionDays = 108;
    c.ssRetentionDays = 109;
    // This value and autoExportBackfillFromFt both exceed 2^32, so a column or field narrowed to
    // 32 bits would change them and the comparison would fail.
    c.daemonUploadStartMs = 1'700'000'000'123;
    c.autoExportEnabled = true;
    c.autoExportMode = 0;
    c.autoExportTimelapseIntervalSeconds = 110;
    c.autoExportTimelapseFps = 111;
    c.autoExportBackfillMode = 2;
    c.autoExportBackfillFromFt = 133'000'000'000'000'000;
    c.autoExportScheduleId = 112;
    c.iPhoneNotificationCooldownSeconds = 113;
    c.emailCooldownSeconds = 114;
    c.serverMotionDetectionEnabled = false;
    c.serverFaceDetectionEnabled = true;
    c.serverPersonDetectionEnabled = false;
    c.serverObjectDetectionEnabled = false;
    c.serverMotionDetectionThreshold = 115;
    // The value is negative but inside the 32-bit range; the reader refuses values just outside
    // it, such as 2^31.
    c.eventRecordingClassFilter = -2'000'000'000;
    c.migrationPending = true;
    return c;
}

// The JSON keys in field order.
inline const std::vector<std::string>& cameraJsonKeys() {
    // The list is built once on the first call and returned by reference for the rest of the
    // program. Its order differs from the database row: here the autoExport keys follow
    // daemonUploadStartMs, while in the row they come last. The keys rtspDriver, ftpUpload and
    // migrationPending appear as columns named rtspDriverRaw, ftpUploadRaw and migration_pending.
    static const std::vector<std::string> keys{"id",
                                               "nvrId",
                                               "uuid",
                                               "name",
                                               "deviceTypeId",
                                               "address",
                                               "port",
                                               "username",
                                               "password",
                                               "enabled",
                                               "rtspPort",
                                               "streamUri",
                                               "inputChannel",
                                               "quality",
                                               "fps",
                                               "profile",
                                               "retentionDays",
                                               "ptzCapabilities",
                                               "continuousRecordingScheduleId",
                                               "scheduleInEventId",
                                               "mailOnMotionScheduleId",
                                               "notifyIPhoneOnMotionScheduleId",
                                               "needAudio",
                                               "rtspDriver",
                                               "continuousRecordingFrameIntervalMs",
                                               "eventRecordingFrameIntervalMs",
                                               "ftpUpload",
                                               "daemonUploadMode",
                                               "cloudflareArchiveMode",
                                               "cloudflareRetentionDays",
                                               "ssRetentionDays",
                                               "daemonUploadStartMs",
                                               "autoExportEnabled",
                                               "autoExportMode",
                                               "autoExportTimelapseIntervalSeconds",
                                               "autoExportTimelapseFps",
                                               "autoExportBackfillMode",
                                               "autoExportBackfillFromFt",
                                               "autoExportScheduleId",
                                               "iPhoneNotificationCooldownSeconds",
                                               "emailCooldownSeconds",
                                               "serverMotionDetectionEnabled",
                                               "serverFaceDetectionEnabled",
                                               "serverPersonDetectionEnabled",
                                               "serverObjectDetectionEnabled",
                                               "serverMotionDetectionThreshold",
                                               "eventRecordingClassFilter",
                                               "migrationPending"};
    return keys;
}

// Splits the column list into parallel name and value vectors in the same order. The result is a
// Row shaped like one fetched from the database, so readers can be tested on column sets such as
// one with a column missing.
inline platform::sqlite::Row rowFrom(const platform::sqlite::ColumnMap& columns) {
    std::vector<std::string> names;
    std::vector<platform::sqlite::Value> values;
    for (const auto& column : columns) {
        names.push_back(column.name);
        values.push_back(column.value);
    }
    return platform::sqlite::Row(std::move(names), std::move(values));
}

// Takes the map by value and removes every column with that name; an absent name leaves the copy
// unchanged.
inline platform::sqlite::ColumnMap withoutColumn(platform::sqlite::ColumnMap columns, const std::string& name) {
    std::erase_if(columns, [&](const platform::sqlite::Column& column) { return column.name == name; });
    return columns;
}

// Replaces the value of the column with that name in a copy of the map. It never appends, so a
// name not already present leaves the map as it was.
inline platform::sqlite::ColumnMap withColumn(platform::sqlite::ColumnMap columns, const std::string& name,
                                              platform::sqlite::Value value) {
    for (auto& column : columns)
        if (column.name == name)
            column.value = std::move(value);
    return columns;
}

} // namespace camera_fixtures
