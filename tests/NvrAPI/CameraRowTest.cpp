/*
 * Tests the mapping between Camera and ScheduleValue objects and database rows, plus the integer
 * form of EventTrigger. Writers (toDatabaseRow, toDatabaseValue) produce an ordered column list.
 * Readers (cameraFromRow, scheduleValueFromRow, eventTriggerFromDatabaseValue) turn a row back
 * into an object or report which column they could not read. Some tests go through a real SQLite
 * database whose tables SetUp creates; others hand rowFrom an edited column list, so the reader
 * sees rows the schema would refuse. Refusals are expected as a DecodeError whose column() names
 * the offending column.
 */
#include "NvrAPI/CameraRow.hpp"
#include "NvrAPI/EventTriggerRow.hpp"
#include "NvrAPI/ScheduleRow.hpp"
#include "Platform/Sqlite/Database.hpp"

#include "CameraFixtures.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace nvr;
using namespace camera_fixtures;
using platform::sqlite::Blob;
using platform::sqlite::DecodeError;
using platform::sqlite::Null;
using platform::sqlite::Value;

namespace {

// A schema as a store of cameras would declare it; nothing in the product creates one.
constexpr const char* kCameraSchema = R"sql(
CREATE TABLE camera (
  id INTEGER PRIMARY KEY, nvrId INTEGER NOT NULL, uuid BLOB NOT NULL, name TEXT NOT NULL,
  deviceTypeId TEXT NOT NULL, address TEXT NOT NULL, port INTEGER NOT NULL, username TEXT NOT NULL,
  password TEXT NOT NULL, enabled BOOLEAN NOT NULL, rtspPort INTEGER NOT NULL, streamUri TEXT NOT NULL,
  inputChannel TEXT NOT NULL, quality TEXT NOT NULL, fps TEXT NOT NULL, profile TEXT NOT NULL,
  retentionDays INTEGER NOT NULL, ptzCapabilities INTEGER NOT NULL,
  continuousRecordingScheduleId INTEGER NOT NULL, scheduleInEventId INTEGER NOT NULL,
  mailOnMotionScheduleId INTEGER NOT NULL, notifyIPhoneOnMotionScheduleId INTEGER NOT NULL,
  needAudio BOOLEAN NOT NULL, rtspDriverRaw INTEGER NOT NULL, continuousRecordingFrameIntervalMs INTEGER NOT NULL,
  eventRecordingFrameIntervalMs INTEGER NOT NULL, ftpUploadRaw INTEGER NOT NULL, daemonUploadMode INTEGER NOT NULL,
  cloudflareArchiveMode INTEGER NOT NULL, cloudflareRetentionDays INTEGER NOT NULL, ssRetentionDays INTEGER NOT NULL,
  daemonUploadStartMs INTEGER NOT NULL, iPhoneNotificationCooldownSeconds INTEGER NOT NULL,
  emailCooldownSeconds INTEGER NOT NULL, serverMotionDetectionEnabled BOOLEAN NOT NULL,
  serverFaceDetectionEnabled BOOLEAN NOT NULL, serverPersonDetectionEnabled BOOLEAN NOT NULL,
  serverObjectDetectionEnabled BOOLEAN NOT NULL, serverMotionDetectionThreshold INTEGER NOT NULL,
  eventRecordingClassFilter INTEGER, migration_pending BOOLEAN NOT NULL, autoExportEnabled BOOLEAN NOT NULL,
  autoExportMode INTEGER NOT NULL, autoExportTimelapseIntervalSeconds INTEGER NOT NULL,
  autoExportTimelapseFps INTEGER NOT NULL, autoExportBackfillMode INTEGER NOT NULL,
  autoExportBackfillFromFt INTEGER NOT NULL, autoExportScheduleId INTEGER NOT NULL)
)sql";

// The children and cameraNames columns are TEXT because the writer stores those lists as JSON
// text, and isOptional is written as 0 or 1.
constexpr const char* kScheduleSchema = R"sql(
CREATE TABLE scheduleValue (
  id INTEGER PRIMARY KEY, nvrId INTEGER NOT NULL, name TEXT NOT NULL, scheduleString TEXT NOT NULL,
  cameraNames TEXT NOT NULL, isOptional BOOLEAN NOT NULL, children TEXT NOT NULL)
)sql";

class CameraRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The camera table lists its columns in the order the writer emits them, uses the three
        // renamed names, and leaves eventRecordingClassFilter as the only nullable data column.
        db.execute(kCameraSchema);
        db.execute(kScheduleSchema);
    }

    // Throws unless exactly one row matches, so a missing insert or a duplicate key fails the test
    // instead of reading an arbitrary row. SELECT * hands the reader every column under the
    // table's own names.
    Camera readBack(std::int64_t id) {
        auto rows = db.fetchAll("SELECT * FROM camera WHERE id = ?", {Value(id)});
        if (rows.size() != 1)
            throw std::runtime_error("expected one row, found " + std::to_string(rows.size()));
        return cameraFromRow(rows.front());
    }

    // gtest builds a new fixture object for each test, so every test starts from a fresh database
    // holding only the two tables.
    platform::sqlite::Database db;
};

} // namespace

// The writer emits forty-eight columns in schema order. The three renamed ones are rtspDriverRaw,
// ftpUploadRaw and migration_pending. The autoExport columns come after migration_pending, not
// beside daemonUploadStartMs as in the JSON keys.
TEST_F(CameraRowTest, WriterPutsTheFortyEightColumnsInOrderWithThreeRenamed) {
    auto columns = toDatabaseRow(fullyCustomCamera());
    ASSERT_EQ(columns.size(), 48u);
    std::vector<std::string> names;
    for (const auto& column : columns)
        names.push_back(column.name);
    const std::vector<std::string> expected{"id",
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
                                            "rtspDriverRaw",
                                            "continuousRecordingFrameIntervalMs",
                                            "eventRecordingFrameIntervalMs",
                                            "ftpUploadRaw",
                                            "daemonUploadMode",
                                            "cloudflareArchiveMode",
                                            "cloudflareRetentionDays",
                                            "ssRetentionDays",
                                            "daemonUploadStartMs",
                                            "iPhoneNotificationCooldownSeconds",
                                            "emailCooldownSeconds",
                                            "serverMotionDetectionEnabled",
                                            "serverFaceDetectionEnabled",
                                            "serverPersonDetectionEnabled",
                                            "serverObjectDetectionEnabled",
                                            "serverMotionDetectionThreshold",
                                            "eventRecordingClassFilter",
                                            "migration_pending",
                                            "autoExportEnabled",
                                            "autoExportMode",
                                            "autoExportTimelapseIntervalSeconds",
                                            "autoExportTimelapseFps",
                                            "autoExportBackfillMode",
                                            "autoExportBackfillFromFt",
                                            "autoExportScheduleId"};
    EXPECT_EQ(names, expected);
}

// The row stores the UUID as its raw bytes, retentionDays as an integer although the field is
// text, booleans as 0 or 1, and enums by raw value. nvrId is the upper half of the id: for (7 <<
// 32) + 3 that is 7.
TEST_F(CameraRowTest, StoredValueFormsAreIntegerBooleansBlobUuidAndIntegerRetention) {
    auto row = rowFrom(toDatabaseRow(fullyCustomCamera()));
    const auto bytes = sampleUuid().bytes();
    EXPECT_EQ(*row.find("uuid"), Value(Blob(bytes.begin(), bytes.end())));
    EXPECT_EQ(*row.find("retentionDays"), Value(std::int64_t{14}));
    EXPECT_EQ(*row.find("enabled"), Value(std::int64_t{0}));
    EXPECT_EQ(*row.find("needAudio"), Value(std::int64_t{1}));
    EXPECT_EQ(*row.find("migration_pending"), Value(std::int64_t{1}));
    EXPECT_EQ(*row.find("rtspDriverRaw"), Value(std::int64_t{2}));
    EXPECT_EQ(*row.find("ftpUploadRaw"), Value(std::int64_t{2}));
    EXPECT_EQ(*row.find("nvrId"), Value(std::int64_t{7}));
    EXPECT_EQ(*row.find("eventRecordingClassFilter"), Value(std::int64_t{-2'000'000'000}));
}

// Inserting and reading back must reproduce the camera exactly, including the password full of
// quotes and SQL text.
TEST_F(CameraRowTest, RoundTripThroughSqliteKeepsEveryField) {
    const Camera original = fullyCustomCamera();
    db.insert(Camera::databaseTableName, toDatabaseRow(original));
    EXPECT_EQ(readBack(original.id), original);

    // An update through the same column map replaces every non-key column.
    Camera changed = original;
    changed.name = "Driveway";
    changed.password = "x' OR '1'='1";
    changed.retentionDays = "60";
    // The key list {"id"} selects the row to change, and a count of 1 shows it matched the
    // inserted camera and no other.
    EXPECT_EQ(db.update(Camera::databaseTableName, toDatabaseRow(changed), {"id"}), 1);
    EXPECT_EQ(readBack(original.id), changed);
}

// Only the constructor arguments are given, so every other field keeps its constructor default.
// The round trip shows that those defaults, the empty strings and the port of 0 all survive the
// integer and text columns.
TEST_F(CameraRowTest, DesignatedDefaultsSurviveTheRowForm) {
    Camera plain((std::int64_t{2} << 32) + 8, sampleUuid(), std::string(Camera::defaultName), "generic. IpCamera.rtsp",
                 "", 0, "", "");
    db.insert(Camera::databaseTableName, toDatabaseRow(plain));
    EXPECT_EQ(readBack(plain.id), plain);
}

// retentionDays passes through an integer column, so the text that comes back is the integer's
// plain form. A leading plus sign or leading zeros disappear, and text that is not wholly a
// number, including one with a leading space, becomes "0".
TEST_F(CameraRowTest, RetentionAndNvrIdComeBackNormalised) {
    struct Case {
        std::string stored;
        std::string readBack;
    };
    const std::vector<Case> cases{{"14", "14"}, {"+7", "7"}, {"007", "7"}, {"-3", "-3"},
                                  {"abc", "0"}, {"", "0"},   {" 5", "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Camera camera = fullyCustomCamera();
        camera.retentionDays = c.stored;
        camera.nvrId = 99; // the row keeps the id's upper half only
        // No database is involved here: rowFrom feeds the written columns straight to the reader.
        Camera back = cameraFromRow(rowFrom(toDatabaseRow(camera)));
        EXPECT_EQ(back.retentionDays, c.readBack);
        EXPECT_EQ(back.nvrId, 7);
    }
}

// Each case edits the fully custom row, and its expectChange names the only fields that should
// read back differently; an empty lambda means the camera must come back unchanged.
TEST_F(CameraRowTest, ReaderToleratesWhatTheRowFormAllows) {
    const auto full = toDatabaseRow(fullyCustomCamera());
    const auto bytes = sampleUuid().bytes();
    struct Case {
        const char* what;
        platform::sqlite::ColumnMap columns;
        std::function<void(Camera&)> expectChange;
    };
    // A missing or NULL eventRecordingClassFilter reads as 0, and the nvrId column is ignored in
    // favour of the id, whether absent or contradicting it. The uuid is accepted as a 16-byte BLOB
    // or as dashed text in either letter case. Unknown enum numbers fall back, 7 to live555 and -1
    // to disabled, instead of failing, and any nonzero integer reads as true.
    const std::vector<Case> cases{
        {"no eventRecordingClassFilter column", withoutColumn(full, "eventRecordingClassFilter"),
         [](Camera& c) { c.eventRecordingClassFilter = 0; }},
        {"NULL eventRecordingClassFilter", withColumn(full, "eventRecordingClassFilter", Null{}),
         [](Camera& c) { c.eventRecordingClassFilter = 0; }},
        {"no nvrId column", withoutColumn(full, "nvrId"), [](Camera&) {}},
        {"nvrId column disagrees", withColumn(full, "nvrId", std::int64_t{1234}), [](Camera&) {}},
        {"uuid as upper-case text", withColumn(full, "uuid", std::string("0A1B2C3D-4E5F-4061-8728-394A5B6C7D8E")),
         [](Camera&) {}},
        {"uuid as lower-case text", withColumn(full, "uuid", std::string("0a1b2c3d-4e5f-4061-8728-394a5b6c7d8e")),
         [](Camera&) {}},
        {"uuid as BLOB", withColumn(full, "uuid", Blob(bytes.begin(), bytes.end())), [](Camera&) {}},
        {"rtspDriverRaw 7", withColumn(full, "rtspDriverRaw", std::int64_t{7}),
         [](Camera& c) { c.rtspDriver = RTSPDriver::live555; }},
        {"ftpUploadRaw -1", withColumn(full, "ftpUploadRaw", std::int64_t{-1}),
         [](Camera& c) { c.ftpUpload = FtpUploadMode::disabled; }},
        {"boolean 5 is true", withColumn(full, "enabled", std::int64_t{5}), [](Camera& c) { c.enabled = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera expected = fullyCustomCamera();
        c.expectChange(expected);
        EXPECT_EQ(cameraFromRow(rowFrom(c.columns)), expected);
    }
}

TEST_F(CameraRowTest, ReaderRefusesRowsItCannotRead) {
    const auto full = toDatabaseRow(fullyCustomCamera());
    struct Case {
        const char* what;
        platform::sqlite::ColumnMap columns;
        const char* column;
    };
    // The reader refuses missing required columns, NULL in a non-null field, a UUID that is not 16
    // bytes or not dashed text, and a stored type that differs from the field's. It converts
    // neither the text "554" to an integer nor 1.0 to a Boolean. The filter limits are 2^31 =
    // 2147483648, one above the largest 32-bit value, and -2^31 - 1 = -2147483649, one below the
    // smallest.
    const std::vector<Case> cases{
        {"missing name", withoutColumn(full, "name"), "name"},
        {"missing migration_pending", withoutColumn(full, "migration_pending"), "migration_pending"},
        {"missing id", withoutColumn(full, "id"), "id"},
        {"NULL port", withColumn(full, "port", Null{}), "port"},
        {"NULL uuid", withColumn(full, "uuid", Null{}), "uuid"},
        {"uuid of 15 bytes", withColumn(full, "uuid", Blob(15, 1)), "uuid"},
        {"uuid of 17 bytes", withColumn(full, "uuid", Blob(17, 1)), "uuid"},
        {"uuid text without dashes", withColumn(full, "uuid", std::string("0A1B2C3D4E5F40618728394A5B6C7D8E")), "uuid"},
        {"uuid as integer", withColumn(full, "uuid", std::int64_t{5}), "uuid"},
        {"eventRecordingClassFilter beyond 32 bits",
         withColumn(full, "eventRecordingClassFilter", std::int64_t{1} << 31), "eventRecordingClassFilter"},
        {"eventRecordingClassFilter below 32 bits",
         withColumn(full, "eventRecordingClassFilter", -(std::int64_t{1} << 31) - 1), "eventRecordingClassFilter"},
        {"text in an integer column", withColumn(full, "rtspPort", std::string("554")), "rtspPort"},
        {"integer in a text column", withColumn(full, "name", std::int64_t{5}), "name"},
        {"real in a Boolean column", withColumn(full, "enabled", 1.0), "enabled"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Any DecodeError reaches the catch, so the column check is what separates the intended
        // refusal from an earlier one; any other exception type escapes, and gtest fails the test.
        try {
            cameraFromRow(rowFrom(c.columns));
            ADD_FAILURE() << "read";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.column(), c.column) << e.what();
        }
    }
}

// A UUID inserted as lowercase text stays text in SQLite, because a column declared BLOB does not
// convert what it stores. The reader must accept it and yield the same camera as the BLOB form.
TEST_F(CameraRowTest, TextUuidWrittenBySqlReadsLikeTheBlobForm) {
    Camera original = fullyCustomCamera();
    auto columns = withColumn(toDatabaseRow(original), "uuid", std::string("0a1b2c3d-4e5f-4061-8728-394a5b6c7d8e"));
    db.insert(Camera::databaseTableName, columns);
    EXPECT_EQ(readBack(original.id), original);
}

TEST_F(CameraRowTest, ScheduleRowsStoreListsAsCompactJsonText) {
    // The id (3 << 32) + 9 puts 3 in the upper half, which the writer stores as nvrId. The second
    // camera name holds quotes so that the JSON escaping is visible.
    ScheduleValue schedule((std::int64_t{3} << 32) + 9, "Nights", std::string(168, '0'), {"Porch", "Gar \"age\""}, true,
                           {5, 6});
    auto columns = toDatabaseRow(schedule);
    ASSERT_EQ(columns.size(), 7u);
    auto row = rowFrom(columns);
    // Lists are written as compact JSON text with no spaces, and embedded quotes are escaped with
    // backslashes.
    EXPECT_EQ(*row.find("children"), Value(std::string("[5,6]")));
    EXPECT_EQ(*row.find("cameraNames"), Value(std::string(R"(["Porch","Gar \"age\""])")));
    EXPECT_EQ(*row.find("isOptional"), Value(std::int64_t{1}));
    EXPECT_EQ(*row.find("nvrId"), Value(std::int64_t{3}));

    db.insert(ScheduleValue::databaseTableName, columns);
    // Id 4 has 0 in its upper half and is smaller than (3 << 32) + 9, so ORDER BY id returns it
    // first. Its empty name list is written as "[]".
    auto empty = ScheduleValue(4, "Empty", "", {}, false, {});
    db.insert(ScheduleValue::databaseTableName, toDatabaseRow(empty));
    EXPECT_EQ(*rowFrom(toDatabaseRow(empty)).find("cameraNames"), Value(std::string("[]")));

    auto rows = db.fetchAll("SELECT * FROM scheduleValue ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(scheduleValueFromRow(rows[0]), empty);
    EXPECT_EQ(scheduleValueFromRow(rows[1]), schedule);
    // Reading "[]" gives an empty list rather than a list holding one empty name.
    EXPECT_TRUE(scheduleValueFromRow(rows[0]).cameraNames.empty());
}

TEST_F(CameraRowTest, ScheduleReaderRefusesBadRows) {
    const auto full = toDatabaseRow(ScheduleValue(9, "S", "1", {"a"}, false, {1}));
    struct Case {
        const char* what;
        platform::sqlite::ColumnMap columns;
        const char* column;
    };
    // Unlike the camera reader, this reader requires nvrId and refuses 2^32 = 4294967296, which
    // does not fit in 32 bits. children must parse as a JSON array of integers, and cameraNames as
    // an array of strings stored as text; a BLOB holding the same characters is refused.
    const std::vector<Case> cases{
        {"missing children", withoutColumn(full, "children"), "children"},
        {"missing nvrId", withoutColumn(full, "nvrId"), "nvrId"},
        {"NULL name", withColumn(full, "name", Null{}), "name"},
        {"NULL isOptional", withColumn(full, "isOptional", Null{}), "isOptional"},
        {"children not JSON", withColumn(full, "children", std::string("[1,")), "children"},
        {"children of texts", withColumn(full, "children", std::string(R"(["1"])")), "children"},
        {"children an object", withColumn(full, "children", std::string("{}")), "children"},
        {"cameraNames of numbers", withColumn(full, "cameraNames", std::string("[1]")), "cameraNames"},
        {"cameraNames as BLOB", withColumn(full, "cameraNames", Blob{'[', ']'}), "cameraNames"},
        {"nvrId beyond 32 bits", withColumn(full, "nvrId", std::int64_t{1} << 32), "nvrId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            scheduleValueFromRow(rowFrom(c.columns));
            ADD_FAILURE() << "read";
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.column(), c.column) << e.what();
        }
    }
}

// The table is created here because SetUp makes only the camera and schedule tables; its value
// column allows NULL.
TEST_F(CameraRowTest, EventTriggerIsStoredAsItsRawInteger) {
    db.execute("CREATE TABLE eventTriggerColumn (id INTEGER PRIMARY KEY, value INTEGER)");
    // Besides the empty set, one flag and two flags together, the list holds the raw values 8, -1
    // and the largest int64, each of which must come back as the same integer.
    const std::vector<EventTrigger> triggers{EventTrigger(),
                                             EventTrigger::motion,
                                             EventTrigger{EventTrigger::motion, EventTrigger::analytics},
                                             EventTrigger(std::int64_t{8}),
                                             EventTrigger(std::int64_t{-1}),
                                             EventTrigger(std::numeric_limits<std::int64_t>::max())};
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        // A fresh statement on each pass binds the row index as id and the trigger's database
        // value, with parameters counted from 1.
        auto insert = db.prepare("INSERT INTO eventTriggerColumn (id, value) VALUES (?, ?)");
        insert.bind(1, std::int64_t(i));
        insert.bind(2, toDatabaseValue(triggers[i]));
        insert.step();
    }
    // typeof reports SQLite's storage class, confirming that each trigger was stored as an integer
    // and not as text or a real.
    auto rows = db.fetchAll("SELECT value, typeof(value) AS kind FROM eventTriggerColumn ORDER BY id");
    ASSERT_EQ(rows.size(), triggers.size());
    for (std::size_t i = 0; i < triggers.size(); ++i) {
        SCOPED_TRACE(triggers[i].rawValue);
        EXPECT_EQ(rows[i].text("kind"), "integer");
        EXPECT_EQ(eventTriggerFromDatabaseValue(rows[i].value("value")), triggers[i]);
    }
    // motion and analytics together store 5. Reading NULL or text, even text of a valid number,
    // gives an empty optional instead of throwing.
    EXPECT_EQ(toDatabaseValue(EventTrigger{EventTrigger::motion, EventTrigger::analytics}), Value(std::int64_t{5}));
    EXPECT_FALSE(eventTriggerFromDatabaseValue(Null{}).has_value());
    EXPECT_FALSE(eventTriggerFromDatabaseValue(std::string("5")).has_value());
}
