/*
 * Tests the Camera record: the defaults its constructor sets, the schedule ids derived from the
 * camera id, the typed views over its integer mode codes, schedule remapping, strId formatting,
 * equality, and JSON encoding and decoding through toJson and cameraFromJson. A camera id carries
 * an NVR number in its upper 32 bits and an index in the lower 32. Several tests build ids as a
 * shifted base plus a small index to check that derived values follow the upper half. Decoding
 * failures are checked by the kind and the key path that JsonDecodeError reports.
 */
#include "NvrAPI/Camera.hpp"
#include "CameraFixtures.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>

using namespace nvr;
using camera_fixtures::fullyCustomCamera;
using camera_fixtures::sampleUuid;
using platform::JsonDecodeError;

namespace {

// Constructs a camera with the given id and fixed other arguments, including the ONVIF type id
// text, so tests differ only in the id.
Camera cameraWithId(std::int64_t id) {
    return Camera(id, sampleUuid(), "Cam", "generic. ONVIF.IpCamera", "host", 80, "user", "pass");
}

} // namespace

// With id (7 << 32) + 3 the NVR id is 7. The recording, event and export schedule ids default to
// base + 1 of that NVR, and the mail and phone notification ids to base + 2. The other members
// listed keep fixed defaults, and an autoExportMode of 1 reads as timelapse.
TEST(CameraTest, DesignatedInitialiserGivesTheDocumentedDefaults) {
    const std::int64_t base = std::int64_t{7} << 32;
    Camera c = cameraWithId(base + 3);
    EXPECT_EQ(c.id, base + 3);
    EXPECT_EQ(c.nvrId, 7);
    EXPECT_EQ(c.uuid, sampleUuid());
    EXPECT_EQ(c.name, "Cam");
    EXPECT_EQ(c.port, 80);
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.rtspPort, 554);
    EXPECT_EQ(c.streamUri, "");
    EXPECT_EQ(c.inputChannel, "");
    EXPECT_EQ(c.retentionDays, "30");
    EXPECT_EQ(c.ptzCapabilities, 0);
    EXPECT_EQ(c.continuousRecordingScheduleId, base + 1);
    EXPECT_EQ(c.scheduleInEventId, base + 1);
    EXPECT_EQ(c.autoExportScheduleId, base + 1);
    EXPECT_EQ(c.mailOnMotionScheduleId, base + 2);
    EXPECT_EQ(c.notifyIPhoneOnMotionScheduleId, base + 2);
    EXPECT_FALSE(c.needAudio);
    EXPECT_EQ(c.rtspDriver, RTSPDriver::live555);
    EXPECT_EQ(c.continuousRecordingFrameIntervalMs, 200);
    EXPECT_EQ(c.eventRecordingFrameIntervalMs, 200);
    EXPECT_EQ(c.ftpUpload, FtpUploadMode::disabled);
    EXPECT_EQ(c.daemonUploadMode, 0);
    EXPECT_EQ(c.cloudflareArchiveMode, 0);
    EXPECT_EQ(c.cloudflareRetentionDays, 30);
    EXPECT_EQ(c.ssRetentionDays, 30);
    EXPECT_EQ(c.daemonUploadStartMs, 0);
    EXPECT_FALSE(c.autoExportEnabled);
    EXPECT_EQ(c.autoExportMode, 1);
    EXPECT_EQ(c.autoExportModeValue(), AutoExportMode::timelapse);
    EXPECT_EQ(c.autoExportTimelapseIntervalSeconds, 60);
    EXPECT_EQ(c.autoExportTimelapseFps, 30);
    EXPECT_EQ(c.autoExportBackfillMode, 0);
    EXPECT_EQ(c.autoExportBackfillFromFt, 0);
    EXPECT_EQ(c.iPhoneNotificationCooldownSeconds, 30);
    EXPECT_EQ(c.emailCooldownSeconds, 30);
    EXPECT_TRUE(c.serverMotionDetectionEnabled);
    EXPECT_FALSE(c.serverFaceDetectionEnabled);
    EXPECT_TRUE(c.serverPersonDetectionEnabled);
    EXPECT_TRUE(c.serverObjectDetectionEnabled);
    EXPECT_EQ(c.serverMotionDetectionThreshold, 20);
    EXPECT_EQ(c.eventRecordingClassFilter, 0);
    EXPECT_FALSE(c.migrationPending);
    EXPECT_EQ(Camera::defaultName, "New Camera");
}

// nvrId is the id shifted right by 32 with its sign kept, so negative ids give NVR -1 and a
// schedule base of -(1 << 32), and (2 << 32) - 1 has upper half 1. At the extremes, max int64
// gives NVR max int32, and min int64 gives min int32, whose base + 1 is exactly min int64 + 1. The
// always and never fields hold the base + 1 and base + 2 expectations.
TEST(CameraTest, ScheduleDefaultsPointAtTheCamerasOwnNvr) {
    struct Case {
        std::int64_t id;
        std::int32_t nvrId;
        std::int64_t always, never;
    };
    const Case cases[]{
        {-1, -1, -(std::int64_t{1} << 32) + 1, -(std::int64_t{1} << 32) + 2},
        {-5, -1, -(std::int64_t{1} << 32) + 1, -(std::int64_t{1} << 32) + 2},
        {0, 0, 1, 2},
        {(std::int64_t{2} << 32) - 1, 1, (std::int64_t{1} << 32) + 1, (std::int64_t{1} << 32) + 2},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max(),
         (std::int64_t{std::numeric_limits<std::int32_t>::max()} << 32) + 1,
         (std::int64_t{std::numeric_limits<std::int32_t>::max()} << 32) + 2},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min(),
         std::numeric_limits<std::int64_t>::min() + 1, std::numeric_limits<std::int64_t>::min() + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Camera camera = cameraWithId(c.id);
        EXPECT_EQ(camera.nvrId, c.nvrId);
        EXPECT_EQ(camera.continuousRecordingScheduleId, c.always);
        EXPECT_EQ(camera.scheduleInEventId, c.always);
        EXPECT_EQ(camera.autoExportScheduleId, c.always);
        EXPECT_EQ(camera.mailOnMotionScheduleId, c.never);
        EXPECT_EQ(camera.notifyIPhoneOnMotionScheduleId, c.never);
    }
}

// Only an optional sign followed by ASCII digits converts, and leading zeros are allowed.
// Whitespace, exponents, decimals, hex, a lone sign, non-ASCII digits, empty text and values
// beyond int64 all give 0. The setter writes the plain decimal form, minus sign included.
TEST(CameraTest, RetentionDaysIntReadsOnlyPlainSignedIntegers) {
    struct Case {
        std::string text;
        std::int64_t expected;
    };
    const std::vector<Case> cases{
        {"30", 30},
        {"", 0},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {" 30", 0},
        {"30 ", 0},
        {"1e3", 0},
        {"+", 0},
        {"-", 0},
        {"3.0", 0},
        {"0x1F", 0},
        {"12345678901234567890", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0},
        {"\xd9\xa3", 0}, // ARABIC-INDIC DIGIT THREE is not an ASCII digit
    };
    Camera camera = cameraWithId(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        camera.retentionDays = c.text;
        EXPECT_EQ(camera.retentionDaysInt(), c.expected);
    }
    camera.setRetentionDaysInt(45);
    EXPECT_EQ(camera.retentionDays, "45");
    camera.setRetentionDaysInt(-12);
    EXPECT_EQ(camera.retentionDays, "-12");
}

// Codes 0 to 4 map to the five upload modes, and any other code, such as 9 or -1, reads as
// localOnly. The two booleans follow the mode: local recording for localOnly, dualWrite and
// eventsOnlyLocal, and upload for every mode except localOnly.
TEST(CameraTest, UploadViewsReadEveryCodeAndSetOnlyReachableModes) {
    struct Reading {
        std::int64_t code;
        DaemonUploadMode mode;
        bool local, upload;
    };
    const std::vector<Reading> readings{
        {0, DaemonUploadMode::localOnly, true, false},      {1, DaemonUploadMode::storageServerOnly, false, true},
        {2, DaemonUploadMode::dualWrite, true, true},       {3, DaemonUploadMode::eventsOnlyRemote, false, true},
        {4, DaemonUploadMode::eventsOnlyLocal, true, true}, {9, DaemonUploadMode::localOnly, true, false},
        {-1, DaemonUploadMode::localOnly, true, false},
    };
    Camera camera = cameraWithId(1);
    for (const auto& r : readings) {
        SCOPED_TRACE(r.code);
        camera.daemonUploadMode = r.code;
        EXPECT_EQ(camera.uploadMode(), r.mode);
        EXPECT_EQ(camera.recordLocally(), r.local);
        EXPECT_EQ(camera.uploadToStorageServer(), r.upload);
    }

    struct Setting {
        std::int64_t before;
        bool recordLocally; // true: set recordLocally, false: set uploadToStorageServer
        bool value;
        std::int64_t after;
    };
    // Each setter replaces one of the two booleans and writes the code for the resulting pair, so
    // only 0, 1 and 2 are written: local alone or neither gives 0, upload alone gives 1, and both
    // give 2. Thus turning upload on over eventsOnlyRemote (3) gives 1, and turning local off over
    // eventsOnlyLocal (4) also gives 1. An unknown 9 is read as localOnly first, so it becomes 0
    // or 2.
    const std::vector<Setting> settings{
        {3, true, true, 2},  {0, true, false, 0}, {0, true, true, 0},   {1, true, true, 2},  {4, true, false, 1},
        {2, true, false, 1}, {9, true, false, 0}, {9, true, true, 0},   {0, false, true, 2}, {1, false, true, 1},
        {3, false, true, 1}, {4, false, true, 2}, {2, false, false, 0}, {9, false, true, 2}, {3, false, false, 0},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(testing::Message() << s.before << (s.recordLocally ? " recordLocally=" : " upload=") << s.value);
        camera.daemonUploadMode = s.before;
        if (s.recordLocally)
            camera.setRecordLocally(s.value);
        else
            camera.setUploadToStorageServer(s.value);
        EXPECT_EQ(camera.daemonUploadMode, s.after);
    }
    // setUploadMode writes a mode's code directly, and among these setters only it reaches 3 or 4.
    camera.setUploadMode(DaemonUploadMode::eventsOnlyLocal);
    EXPECT_EQ(camera.daemonUploadMode, 4);
}

// Each code is read by three views at once. Out-of-range codes such as 3 or -1 fall back to what
// code 0 reads as in every enum. archiveToCloudflare is true for both eventsOnly and continuous.
TEST(CameraTest, ArchiveAndExportViewsFallBackForUnknownCodes) {
    Camera camera = cameraWithId(1);
    struct Case {
        std::int64_t code;
        CloudflareArchiveMode cloudflare;
        bool archive;
        AutoExportMode exportMode;
        AutoExportBackfillMode backfill;
    };
    const std::vector<Case> cases{
        {0, CloudflareArchiveMode::off, false, AutoExportMode::continuous, AutoExportBackfillMode::forwardOnly},
        {1, CloudflareArchiveMode::eventsOnly, true, AutoExportMode::timelapse, AutoExportBackfillMode::explicitDate},
        {2, CloudflareArchiveMode::continuous, true, AutoExportMode::continuous,
         AutoExportBackfillMode::oldestPossible},
        {3, CloudflareArchiveMode::off, false, AutoExportMode::continuous, AutoExportBackfillMode::forwardOnly},
        {-1, CloudflareArchiveMode::off, false, AutoExportMode::continuous, AutoExportBackfillMode::forwardOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        camera.cloudflareArchiveMode = c.code;
        camera.autoExportMode = c.code;
        camera.autoExportBackfillMode = c.code;
        EXPECT_EQ(camera.cloudflareMode(), c.cloudflare);
        EXPECT_EQ(camera.archiveToCloudflare(), c.archive);
        EXPECT_EQ(camera.autoExportModeValue(), c.exportMode);
        EXPECT_EQ(camera.autoExportBackfillModeValue(), c.backfill);
    }

    // setArchiveToCloudflare(true) writes eventsOnly (1) even over continuous (2), and false
    // writes off; of these calls only setCloudflareMode writes 2.
    camera.cloudflareArchiveMode = 2;
    camera.setArchiveToCloudflare(true);
    EXPECT_EQ(camera.cloudflareArchiveMode, 1);
    camera.setArchiveToCloudflare(false);
    EXPECT_EQ(camera.cloudflareArchiveMode, 0);
    camera.setCloudflareMode(CloudflareArchiveMode::continuous);
    EXPECT_EQ(camera.cloudflareArchiveMode, 2);
    camera.setAutoExportModeValue(AutoExportMode::continuous);
    EXPECT_EQ(camera.autoExportMode, 0);
    camera.setAutoExportBackfillModeValue(AutoExportBackfillMode::oldestPossible);
    EXPECT_EQ(camera.autoExportBackfillMode, 2);
}

// applyScheduleMapping replaces the recording, event, mail and phone schedule ids through the
// old-to-new map, looking up each field's original value once. So in the chain base+1 to base+2 to
// 99, the first two fields move only to base+2, not on to 99. autoExportScheduleId is left alone
// in both mappings, and an empty map leaves the camera equal to before.
TEST(CameraTest, ScheduleMappingRenumbersEachFieldOnceAndSkipsTheExportSchedule) {
    const std::int64_t base = std::int64_t{5} << 32;
    Camera camera = cameraWithId(base + 3);

    Camera mapped = camera;
    mapped.applyScheduleMapping({{base + 1, 42}});
    EXPECT_EQ(mapped.continuousRecordingScheduleId, 42);
    EXPECT_EQ(mapped.scheduleInEventId, 42);
    EXPECT_EQ(mapped.mailOnMotionScheduleId, base + 2);
    EXPECT_EQ(mapped.notifyIPhoneOnMotionScheduleId, base + 2);
    EXPECT_EQ(mapped.autoExportScheduleId, base + 1);

    Camera unchanged = camera;
    unchanged.applyScheduleMapping({});
    EXPECT_EQ(unchanged, camera);

    Camera chained = camera;
    chained.applyScheduleMapping({{base + 1, base + 2}, {base + 2, 99}});
    EXPECT_EQ(chained.continuousRecordingScheduleId, base + 2);
    EXPECT_EQ(chained.scheduleInEventId, base + 2);
    EXPECT_EQ(chained.mailOnMotionScheduleId, 99);
    EXPECT_EQ(chained.notifyIPhoneOnMotionScheduleId, 99);
    EXPECT_EQ(chained.autoExportScheduleId, base + 1);
}

// strId splits the id into signed 32-bit halves, the upper as rec and the lower as cam. So (2 <<
// 32) - 1 shows rec1|cam-1, and min int64 shows rec-2147483648|cam0.
TEST(CameraTest, StrIdShowsBothSignedHalves) {
    struct Case {
        std::int64_t id;
        const char* text;
    };
    const Case cases[]{
        {(std::int64_t{1} << 32) + 5, "rec1|cam5"},
        {(std::int64_t{2} << 32) - 1, "rec1|cam-1"},
        {-1, "rec-1|cam-1"},
        {0, "rec0|cam0"},
        {std::numeric_limits<std::int64_t>::min(), "rec-2147483648|cam0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strId(c.id), c.text) << c.id;
}

// Equality includes the password, the migration flag and the UUID, so cameras differing only in a
// secret compare unequal.
TEST(CameraTest, EqualityCoversSecretsAndEveryField) {
    Camera a = fullyCustomCamera();
    Camera b = a;
    EXPECT_EQ(a, b);
    b.password = "other";
    EXPECT_NE(a, b);
    b = a;
    b.migrationPending = !a.migrationPending;
    EXPECT_NE(a, b);
    b = a;
    b.uuid = platform::Uuid();
    EXPECT_NE(a, b);
}

// The encoded object has exactly 48 keys. It holds the UUID in upper case with hyphens, enum
// fields as integers, retentionDays as a string, a negative int32 filter, and the password text
// unchanged, quotes and semicolons included.
TEST(CameraTest, JsonHasExactlyTheFieldNamesAndUpperCaseUuid) {
    auto json = toJson(fullyCustomCamera());
    const auto& object = json.as_object();
    ASSERT_EQ(object.size(), 48u);
    for (const auto& key : camera_fixtures::cameraJsonKeys())
        EXPECT_TRUE(object.contains(key)) << key;
    EXPECT_EQ(object.at("uuid"), boost::json::value("0A1B2C3D-4E5F-4061-8728-394A5B6C7D8E"));
    EXPECT_EQ(object.at("rtspDriver"), boost::json::value(2));
    EXPECT_EQ(object.at("ftpUpload"), boost::json::value(2));
    EXPECT_EQ(object.at("retentionDays"), boost::json::value("14"));
    EXPECT_EQ(object.at("password"), boost::json::value("s3cr\"et'; DROP TABLE camera;--"));
    EXPECT_EQ(object.at("enabled"), boost::json::value(false));
    EXPECT_EQ(object.at("eventRecordingClassFilter"), boost::json::value(-2'000'000'000));
}

// Decoding the encoding gives an equal camera. nvrId is kept as given rather than derived from id,
// unknown keys are ignored, and a lower-case UUID decodes to the same value.
TEST(CameraTest, JsonRoundTripKeepsEveryField) {
    Camera original = fullyCustomCamera();
    EXPECT_EQ(cameraFromJson(toJson(original)), original);

    // The NVR id is carried as given, even when it disagrees with the id.
    original.nvrId = 9;
    EXPECT_EQ(cameraFromJson(toJson(original)), original);

    // Through text as well, and with the UUID in lower case.
    auto text = boost::json::serialize(toJson(original));
    auto json = boost::json::parse(text);
    json.as_object()["uuid"] = "0a1b2c3d-4e5f-4061-8728-394a5b6c7d8e";
    json.as_object()["somethingNew"] = 1;
    EXPECT_EQ(cameraFromJson(json), original);
}

// Each listed key is required, and removing any one fails with keyNotFound and the removed key as
// the path.
TEST(CameraTest, JsonMissingAnyKeyDoesNotDecode) {
    const auto full = toJson(fullyCustomCamera());
    for (const auto& key : camera_fixtures::cameraJsonKeys()) {
        SCOPED_TRACE(key);
        auto json = full;
        json.as_object().erase(key);
        try {
            cameraFromJson(json);
            ADD_FAILURE() << "decoded without " << key;
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), JsonDecodeError::Kind::keyNotFound);
            EXPECT_EQ(e.path(), key);
        }
    }
}

// Values of the right JSON type but out of range give dataCorrupted: nvrId of 1 << 32 is beyond
// int32, an enum code with no case, a malformed UUID or one in braces. The wrong JSON type gives
// typeMismatch, and null gives valueNotFound.
TEST(CameraTest, JsonWrongValuesDoNotDecode) {
    struct Case {
        const char* key;
        boost::json::value value;
        JsonDecodeError::Kind kind;
    };
    const std::vector<Case> cases{
        {"nvrId", std::int64_t{1} << 32, JsonDecodeError::Kind::dataCorrupted},
        {"eventRecordingClassFilter", std::int64_t{3'000'000'000}, JsonDecodeError::Kind::dataCorrupted},
        {"uuid", "not-a-uuid", JsonDecodeError::Kind::dataCorrupted},
        {"uuid", "{0A1B2C3D-4E5F-4061-8728-394A5B6C7D8E}", JsonDecodeError::Kind::dataCorrupted},
        {"uuid", 5, JsonDecodeError::Kind::typeMismatch},
        {"rtspDriver", 3, JsonDecodeError::Kind::dataCorrupted},
        {"ftpUpload", -1, JsonDecodeError::Kind::dataCorrupted},
        {"port", "80", JsonDecodeError::Kind::typeMismatch},
        {"enabled", 1, JsonDecodeError::Kind::typeMismatch},
        {"retentionDays", 30, JsonDecodeError::Kind::typeMismatch},
        {"migrationPending", nullptr, JsonDecodeError::Kind::valueNotFound},
        {"id", 1.5, JsonDecodeError::Kind::typeMismatch},
    };
    const auto full = toJson(fullyCustomCamera());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " = " << boost::json::serialize(c.value));
        auto json = full;
        json.as_object()[c.key] = c.value;
        try {
            cameraFromJson(json);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            // A fractional number may be reported either as the wrong type or as corrupted data,
            // so either kind is accepted, but the path must still be the key.
            if (c.value.is_double())
                EXPECT_TRUE(e.kind() == JsonDecodeError::Kind::typeMismatch ||
                            e.kind() == JsonDecodeError::Kind::dataCorrupted)
                    << e.what();
            else
                EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.path(), c.key) << e.what();
        }
    }
    // A top-level value that is not an object fails as well.
    EXPECT_THROW(cameraFromJson(boost::json::value("camera")), JsonDecodeError);
}
