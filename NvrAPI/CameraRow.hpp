#pragma once

// The row form of a camera in the "camera" table. It differs from the JSON form in three column names
// ("rtspDriverRaw", "ftpUploadRaw", "migration_pending"), in `retentionDays` (an integer here) and in
// `uuid` (a 16-byte BLOB here).

#include "NvrAPI/Camera.hpp"
#include "Platform/Sqlite/Row.hpp"
#include "Platform/Sqlite/Value.hpp"

namespace nvr {

// The 48 columns, in the order they are written.
platform::sqlite::ColumnMap toDatabaseRow(const Camera& camera);

// Columns are looked up by name. `nvrId` comes from the upper half of "id" (the "nvrId" column is not read);
// "uuid" may be a 16-byte BLOB or UUID text; unknown driver or FTP numbers read as their first case; a missing
// or NULL "eventRecordingClassFilter" reads as 0. Fails with platform::sqlite::DecodeError naming the column when a
// required column is missing, NULL or of another kind.
Camera cameraFromRow(const platform::sqlite::Row& row);

} // namespace nvr
