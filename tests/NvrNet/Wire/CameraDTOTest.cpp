/*
 * Tests the camera wire record in both directions. cameraDTOFromJson reads a JSON object whose
 * values are all strings into a CameraDTO; on failure it raises a JsonDecodeError naming the path
 * and kind. cameraFromDTO parses each text into a Camera field with its own fallback and clamps,
 * packing ids and schedule ids with the NVR id in the high 32 bits. CameraDTO::from or toDTO, then
 * toJson, write a camera back as texts. Round-trip cases show which values survive and which come
 * back normalised.
 */
#include "NvrNet/Wire/CameraDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonText.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using nvr::Camera;
using nvr::CameraDTO;
using nvr::GlobalID::pack;
using wire_testing::decodeFailure;
using wire_testing::json;

// Upper case, the form Uuid::string() is expected to give back even for lower-case input.
constexpr std::string_view uuidText = "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9";

// A minimal record plus the given extra members (a JSON object text without braces).
std::string record(std::string_view extra = {}) {
    // UUID, Name, Address and DeviceType are the keys whose absence fails decoding, so this is the
    // smallest record that reads.
    std::string text = R"({"UUID":")" + std::string(uuidText) + R"(","Name":"Door","Address":"10.0.0.9",)" +
                       R"("DeviceType":"Generic.MJPEG")";
    if (!extra.empty())
        text += "," + std::string(extra);
    return text + "}";
}

Camera fromWire(std::string_view extra, std::int32_t nvrId = 3) {
    return nvr::cameraFromDTO(nvrId, nvr::cameraDTOFromJson(json(record(extra))));
}

// With NVR id 3, base is 3 << 32. The continuous, in-event and auto-export schedules default to
// local number 1, and the mail and iPhone motion schedules to 2, ORed into the low 32 bits.
TEST(CameraDTOTest, MinimalRecordTakesEveryDefault) {
    const Camera camera = fromWire({}, 3);
    const std::int64_t base = std::int64_t{3} << 32;
    Camera expected(base, *platform::Uuid::parse(uuidText), "Door", "Generic.MJPEG", "10.0.0.9", 80, "", "");
    EXPECT_EQ(camera, expected);
    EXPECT_EQ(camera.id, base);
    EXPECT_EQ(camera.nvrId, 3);
    EXPECT_EQ(camera.port, 80);
    EXPECT_EQ(camera.rtspPort, 554);
    EXPECT_TRUE(camera.enabled);
    EXPECT_EQ(camera.retentionDays, "30");
    EXPECT_EQ(camera.continuousRecordingScheduleId, base | 1);
    EXPECT_EQ(camera.scheduleInEventId, base | 1);
    EXPECT_EQ(camera.autoExportScheduleId, base | 1);
    EXPECT_EQ(camera.mailOnMotionScheduleId, base | 2);
    EXPECT_EQ(camera.notifyIPhoneOnMotionScheduleId, base | 2);
}

// One key's text and the camera field it must give.
struct FieldCase {
    std::string key;
    std::string text;
    // Runs the assertions on the camera decoded with this key's text.
    std::function<void(const Camera&)> check;
};

// Each case sets one key's text on the minimal record and checks the resulting field. Duration
// stays text but is rewritten as its parsed number: "007" gives "7", "-3" gives "0", and
// unparsable text gives "30". DeviceType loses surrounding spaces and tabs but not newlines.
// RtspDriver maps 1 and 2 to their drivers, and any other value, even -1, gives live555.
TEST(CameraDTOTest, TextsParseOrFallBackPerField) {
    const std::int64_t base3 = std::int64_t{3} << 32;
    // Each helper takes the expected value and returns a check for one field.
    auto port = [](std::int64_t v) { return [v](const Camera& c) { EXPECT_EQ(c.port, v); }; };
    auto enabled = [](bool v) { return [v](const Camera& c) { EXPECT_EQ(c.enabled, v); }; };
    auto retention = [](std::string v) { return [v](const Camera& c) { EXPECT_EQ(c.retentionDays, v); }; };
    auto threshold = [](std::int64_t v) {
        return [v](const Camera& c) { EXPECT_EQ(c.serverMotionDetectionThreshold, v); };
    };
    auto driver = [](nvr::RTSPDriver v) { return [v](const Camera& c) { EXPECT_EQ(c.rtspDriver, v); }; };
    auto id = [](std::int64_t v) { return [v](const Camera& c) { EXPECT_EQ(c.id, v); }; };
    // Numbers accept a leading plus and leading zeros, but not spaces, fractions or trailing text,
    // and fall back to the field default otherwise. Values beyond the field's range also fall
    // back, while DaemonUploadStart takes values wider than 32 bits. Negatives clamp to 0 for most
    // counts, though PtzCapabilities and the class filter keep them. Ids take -1 as all ones in
    // the low 32 bits. Flags read a number, nonzero meaning set; text such as "true" or " 0" gives
    // the field default. The threshold clamps to 0..100 and defaults to 20.
    const std::vector<FieldCase> cases{
        {"Port", "-5", port(0)},
        {"Port", "8080x", port(80)},
        {"Port", "", port(80)},
        {"Port", " 8080", port(80)},
        {"Port", "+8080", port(8080)},
        {"Port", "99999999999999999999", port(80)},
        {"Id", "-1", id(static_cast<std::int64_t>(0x0000'0003'FFFF'FFFFULL))},
        {"Id", "2147483648", id(base3)},
        {"Id", "12", id(base3 | 12)},
        {"Inactive", "1", enabled(false)},
        {"Inactive", "0", enabled(true)},
        {"Inactive", "", enabled(true)},
        {"Inactive", "true", enabled(true)},
        {"NeedAudio", "true", [](const Camera& c) { EXPECT_FALSE(c.needAudio); }},
        {"NeedAudio", "1", [](const Camera& c) { EXPECT_TRUE(c.needAudio); }},
        {"ServerFaceDetection", "1", [](const Camera& c) { EXPECT_TRUE(c.serverFaceDetectionEnabled); }},
        {"ServerMotionDetection", "01", [](const Camera& c) { EXPECT_TRUE(c.serverMotionDetectionEnabled); }},
        {"ServerMotionDetection", "0", [](const Camera& c) { EXPECT_FALSE(c.serverMotionDetectionEnabled); }},
        {"ServerPersonDetection", " 0", [](const Camera& c) { EXPECT_TRUE(c.serverPersonDetectionEnabled); }},
        {"RtspDriver", "2", driver(nvr::RTSPDriver::vantorix)},
        {"RtspDriver", "1", driver(nvr::RTSPDriver::ffmpeg)},
        {"RtspDriver", "3", driver(nvr::RTSPDriver::live555)},
        {"RtspDriver", "-1", driver(nvr::RTSPDriver::live555)},
        {"FtpUpload", "2", [](const Camera& c) { EXPECT_EQ(c.ftpUpload, nvr::FtpUploadMode::eventsAndContinuous); }},
        {"FtpUpload", "x", [](const Camera& c) { EXPECT_EQ(c.ftpUpload, nvr::FtpUploadMode::disabled); }},
        {"ServerMotionDetectionThreshold", "250", threshold(100)},
        {"ServerMotionDetectionThreshold", "-4", threshold(0)},
        {"ServerMotionDetectionThreshold", "abc", threshold(20)},
        {"Duration", "abc", retention("30")},
        {"Duration", "-3", retention("0")},
        {"Duration", "+7", retention("7")},
        {"Duration", "007", retention("7")},
        {"DeviceType", " Axis.M1065\t", [](const Camera& c) { EXPECT_EQ(c.deviceTypeId, "Axis.M1065"); }},
        {"DeviceType", "   ", [](const Camera& c) { EXPECT_EQ(c.deviceTypeId, ""); }},
        {"DeviceType", "\nX\n", [](const Camera& c) { EXPECT_EQ(c.deviceTypeId, "\nX\n"); }},
        {"Schedule", "5", [&](const Camera& c) { EXPECT_EQ(c.continuousRecordingScheduleId, base3 | 5); }},
        {"Schedule", "five", [&](const Camera& c) { EXPECT_EQ(c.continuousRecordingScheduleId, base3 | 1); }},
        {"ScheduleMailOnMotion", "-1",
         [&](const Camera& c) { EXPECT_EQ(c.mailOnMotionScheduleId, base3 | 0xFFFF'FFFFLL); }},
        {"ScheduleNotifyiPhoneOnMotion", "9",
         [&](const Camera& c) { EXPECT_EQ(c.notifyIPhoneOnMotionScheduleId, base3 | 9); }},
        {"ScheduleNotifyiPhoneOnMotion", "",
         [&](const Camera& c) { EXPECT_EQ(c.notifyIPhoneOnMotionScheduleId, base3 | 2); }},
        {"AutoExportScheduleId", "4", [&](const Camera& c) { EXPECT_EQ(c.autoExportScheduleId, base3 | 4); }},
        {"iPhoneNotificationCooldown", "-9",
         [](const Camera& c) { EXPECT_EQ(c.iPhoneNotificationCooldownSeconds, 0); }},
        {"iPhoneNotificationCooldown", "45",
         [](const Camera& c) { EXPECT_EQ(c.iPhoneNotificationCooldownSeconds, 45); }},
        {"EmailCooldown", "1.5", [](const Camera& c) { EXPECT_EQ(c.emailCooldownSeconds, 30); }},
        {"CloudflareRetentionDays", "-2", [](const Camera& c) { EXPECT_EQ(c.cloudflareRetentionDays, 0); }},
        {"PtzCapabilities", "-7", [](const Camera& c) { EXPECT_EQ(c.ptzCapabilities, -7); }},
        {"EventRecordingClassFilter", "2147483648", [](const Camera& c) { EXPECT_EQ(c.eventRecordingClassFilter, 0); }},
        {"EventRecordingClassFilter", "-6", [](const Camera& c) { EXPECT_EQ(c.eventRecordingClassFilter, -6); }},
        {"DaemonUploadStart", "1700000000000",
         [](const Camera& c) { EXPECT_EQ(c.daemonUploadStartMs, 1700000000000); }},
        {"AutoExportMode", "", [](const Camera& c) { EXPECT_EQ(c.autoExportMode, 1); }},
        {"AutoExportMode", "7", [](const Camera& c) { EXPECT_EQ(c.autoExportMode, 7); }},
        {"AutoExportTimelapseFps", "-1", [](const Camera& c) { EXPECT_EQ(c.autoExportTimelapseFps, 0); }},
        {"AutoExportTimelapseIntervalSeconds", "x",
         [](const Camera& c) { EXPECT_EQ(c.autoExportTimelapseIntervalSeconds, 60); }},
        {"ContinuousRecordingFramerateMilliseconds", "-1",
         [](const Camera& c) { EXPECT_EQ(c.continuousRecordingFrameIntervalMs, 0); }},
        {"EventRecordingFramerateMilliseconds", "",
         [](const Camera& c) { EXPECT_EQ(c.eventRecordingFrameIntervalMs, 200); }},
        {"PortRTSP", "-1", [](const Camera& c) { EXPECT_EQ(c.rtspPort, 0); }},
        {"PortRTSP", "8554", [](const Camera& c) { EXPECT_EQ(c.rtspPort, 8554); }},
        {"Protocol", "rtsp", [](const Camera& c) { EXPECT_EQ(c.port, 80); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = \"" + c.text + "\"");
        boost::json::object object = json(record()).as_object();
        // operator[] replaces the key's value or adds the key, on a fresh minimal record each
        // time.
        object[c.key] = c.text;
        c.check(nvr::cameraFromDTO(3, nvr::cameraDTOFromJson(object)));
    }
}

// Decodes a list through wire::arrayOf so failures carry an index. Numbers or objects where text
// is expected are type mismatches, and key lookup is case-sensitive, so "uuid" counts as missing.
// A null required value is valueNotFound and unparsable UUID text is data corruption. A top-level
// object or cut-off text fails with an empty path.
TEST(CameraDTOTest, BadRecordsFailToDecodeWithThePathOfTheBadValue) {
    struct Case {
        std::string body;
        std::string path;
        platform::JsonDecodeError::Kind kind;
    };
    using K = platform::JsonDecodeError::Kind;
    const std::vector<Case> cases{
        {"[" + record(R"("Port":8080)") + "]", "[0].Port", K::typeMismatch},
        {"[" + record() + "," + record(R"("Inactive":true)") + "]", "[1].Inactive", K::typeMismatch},
        {"[" + record(R"("Schedule":{"a":1})") + "]", "[0].Schedule", K::typeMismatch},
        {R"([{"Name":"a","Address":"b","DeviceType":"c"}])", "[0].UUID", K::keyNotFound},
        {R"([{"uuid":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"a","Address":"b","DeviceType":"c"}])", "[0].UUID",
         K::keyNotFound},
        {R"([{"UUID":"not-a-uuid","Name":"a","Address":"b","DeviceType":"c"}])", "[0].UUID", K::dataCorrupted},
        {R"([{"UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":null,"Address":"b","DeviceType":"c"}])", "[0].Name",
         K::valueNotFound},
        {R"([{"UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"a","DeviceType":"c"}])", "[0].Address",
         K::keyNotFound},
        {R"([{"UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"a","Address":"b"}])", "[0].DeviceType",
         K::keyNotFound},
        {"[5]", "[0]", K::typeMismatch},
        {record(), "", K::typeMismatch}, // a single object where a list is expected
        {"[" + record() + ",", "", K::dataCorrupted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(
            c.body, [](const boost::json::value& j) { return nvr::wire::arrayOf(j, nvr::cameraDTOFromJson); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
        EXPECT_EQ(error->kind(), c.kind);
    }
}

// Null reads as absent for optional keys and unknown keys are ignored. A lower-case UUID is
// accepted and printed in upper case, and with Port absent the camera gets 80.
TEST(CameraDTOTest, NullOptionalKeysReadAsAbsentAndLowerCaseUuidIsAccepted) {
    auto dto = nvr::cameraDTOFromJson(
        json(R"({"UUID":"0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9","Name":"a","Address":"b","DeviceType":"c","Port":null,)"
             R"("Password":null,"Extra":17})"));
    EXPECT_FALSE(dto.port);
    EXPECT_FALSE(dto.password);
    EXPECT_EQ(dto.uuid.string(), uuidText);
    EXPECT_EQ(nvr::cameraFromDTO(1, dto).port, 80);
}

// toDTO is given std::nullopt here and writes no Id key, so the read-back id has local number 0.
// Values the record cannot carry as set are written at a floor: "two weeks" becomes "0", a
// threshold of 150 becomes "100" and a cooldown of -1 becomes "0". Negative retention days go out
// as "-2" and only read back as 0.
TEST(CameraDTOTest, WritingLeavesOutEmptyTextsAndClampsLimitedValues) {
    Camera camera(pack(2, 9), *platform::Uuid::parse(uuidText), "Yard", "Generic.RTSP", "cam.local", 8080, "", "");
    camera.retentionDays = "two weeks";
    camera.serverMotionDetectionThreshold = 150;
    camera.cloudflareRetentionDays = -2;
    camera.iPhoneNotificationCooldownSeconds = -1;

    const auto written = toJson(nvr::toDTO(camera, std::nullopt)).as_object();
    for (auto key : {"Id", "UserName", "Password", "Quality", "InputChannel", "FramesPerSecond", "Profile"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(written.contains(key));
    }
    // Protocol and StreamUri are written even though the camera never set them, so not every empty
    // text is left out.
    EXPECT_EQ(written.at("Protocol"), "http");
    EXPECT_EQ(written.at("StreamUri"), "");
    EXPECT_EQ(written.at("Duration"), "0");
    EXPECT_EQ(written.at("ServerMotionDetectionThreshold"), "100");
    EXPECT_EQ(written.at("CloudflareRetentionDays"), "-2");
    EXPECT_EQ(written.at("iPhoneNotificationCooldown"), "0");
    EXPECT_EQ(written.at("Port"), "8080");
    EXPECT_EQ(written.at("UUID").as_string(), uuidText);
    EXPECT_EQ(written.size(), 39u); // 46 keys less "Id" and the six empty texts
    for (const auto& member : written)
        EXPECT_TRUE(member.value().is_string()) << member.key();

    // The clamped and negative values read back at their floor.
    const Camera back = nvr::cameraFromDTO(2, nvr::cameraDTOFromJson(written));
    EXPECT_EQ(back.cloudflareRetentionDays, 0);
    EXPECT_EQ(back.retentionDays, "0");
    EXPECT_EQ(back.id, pack(2, 0));
}

// pack(3, -1) leaves all ones in the low 32 bits, which goes out as "-1" rather than 4294967295
// and reads back to the same id. An unset schedule goes out as its default "1".
TEST(CameraDTOTest, NegativeNumberGoesOutAsItsSigned32BitText) {
    Camera camera(pack(3, -1), *platform::Uuid::parse(uuidText), "n", "t", "a", 80, "", "");
    const CameraDTO dto = CameraDTO::from(camera);
    EXPECT_EQ(dto.id, "-1");
    EXPECT_EQ(nvr::cameraFromDTO(3, dto).id, camera.id);
    EXPECT_EQ(toJson(dto).as_object().at("Schedule"), "1");
}

// Sets every field to a non-default value, including a password with a colon and quotes, a
// negative schedule number and a backfill start wider than 32 bits. Both the record and the camera
// must come back equal either way.
TEST(CameraDTOTest, CameraWithEveryFieldSetSurvivesTheRoundTrip) {
    Camera camera(pack(7, 42), *platform::Uuid::parse(uuidText), "Garage", "Axis.M1065", "192.168.1.20", 8443, "admin",
                  "s3cret:\"quoted\"");
    camera.enabled = false;
    camera.rtspPort = 10554;
    camera.streamUri = "rtsp://192.168.1.20/stream1";
    camera.inputChannel = "2";
    camera.quality = "high";
    camera.fps = "15";
    camera.profile = "main";
    camera.retentionDays = "14";
    camera.ptzCapabilities = 31;
    camera.continuousRecordingScheduleId = pack(7, 11);
    camera.scheduleInEventId = pack(7, 12);
    camera.mailOnMotionScheduleId = pack(7, 13);
    camera.notifyIPhoneOnMotionScheduleId = pack(7, -14);
    camera.needAudio = true;
    camera.rtspDriver = nvr::RTSPDriver::ffmpeg;
    camera.continuousRecordingFrameIntervalMs = 500;
    camera.eventRecordingFrameIntervalMs = 100;
    camera.ftpUpload = nvr::FtpUploadMode::eventsOnly;
    camera.daemonUploadMode = 2;
    camera.cloudflareArchiveMode = 1;
    camera.cloudflareRetentionDays = 90;
    camera.daemonUploadStartMs = 1'700'000'000'123;
    camera.autoExportEnabled = true;
    camera.autoExportMode = 0;
    camera.autoExportTimelapseIntervalSeconds = 120;
    camera.autoExportTimelapseFps = 24;
    camera.autoExportBackfillMode = 2;
    camera.autoExportBackfillFromFt = 133'000'000'000'000'000;
    camera.autoExportScheduleId = pack(7, 15);
    camera.iPhoneNotificationCooldownSeconds = 10;
    camera.emailCooldownSeconds = 600;
    camera.serverMotionDetectionEnabled = false;
    camera.serverFaceDetectionEnabled = true;
    camera.serverPersonDetectionEnabled = false;
    camera.serverObjectDetectionEnabled = false;
    camera.serverMotionDetectionThreshold = 77;
    camera.eventRecordingClassFilter = -2;

    // Through JSON text, as the bytes travel.
    const auto text = platform::serializeJson(toJson(CameraDTO::from(camera)));
    const CameraDTO dto = nvr::cameraDTOFromJson(json(text));
    EXPECT_EQ(dto, CameraDTO::from(camera));
    EXPECT_EQ(nvr::cameraFromDTO(7, dto), camera);
    // And from the wire record through the model back to the same record.
    EXPECT_EQ(CameraDTO::from(nvr::cameraFromDTO(7, dto)), dto);
}

// Values the record cannot carry as given come back normalised. The type is trimmed, "+030"
// becomes "30", and a schedule of NVR 9 is re-packed under NVR 4 because only its local number is
// written. ssRetentionDays and migrationPending come back as 30 and false rather than what was
// set.
TEST(CameraDTOTest, RoundTripNormalisesTrimmedTypeAndForeignScheduleOwner) {
    Camera camera(pack(4, 1), *platform::Uuid::parse(uuidText), "n", " Generic.MJPEG ", "a", 80, "", "");
    camera.retentionDays = "+030";
    camera.continuousRecordingScheduleId = pack(9, 5); // a schedule id of another NVR keeps only its number
    camera.ssRetentionDays = 7;
    camera.migrationPending = true;
    const Camera back = nvr::cameraFromDTO(4, CameraDTO::from(camera));
    EXPECT_EQ(back.deviceTypeId, "Generic.MJPEG");
    EXPECT_EQ(back.retentionDays, "30");
    EXPECT_EQ(back.continuousRecordingScheduleId, pack(4, 5));
    EXPECT_EQ(back.ssRetentionDays, 30);
    EXPECT_FALSE(back.migrationPending);
}

} // namespace
