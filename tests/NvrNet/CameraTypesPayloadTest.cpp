#include "NvrNet/Wire/CameraTypesPayload.hpp"
#include "NvrNet/Wire/CameraTypePayload.hpp"

#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using nvr::CameraBrand;
using nvr::CameraTypeValue;
using nvr::Capability;
using nvr::CapabilityKind;
using Mode = CameraBrand::ModeEnum;

CameraTypeValue typeFrom(const std::string& json) {
    // A JsonDecodeError from parsing or payload decoding passes straight through, and the
    // rejection tests rely on that.
    return nvr::cameraTypePayloadFromJson(platform::parseJson(json)).toDomain();
}

// A camera type named "Acme.X1" with the given capability objects.
std::string typeJson(const std::string& capabilities, const std::string& name = "Acme.X1") {
    // name goes inside quotes and must be plain text, while capabilities is raw and may be empty
    // for a type with no capabilities.
    return R"({"ver":"3","name":")" + name + R"(","capabilities":[)" + capabilities + "]}";
}

std::string capabilityJson(const std::string& param, const std::string& kind, const std::string& extra = "") {
    // extra must start with a comma; for example capabilityJson("Name", "String") gives
    // {"param":"Name","friendlyName":"F","kind":"String"}.
    return R"({"param":")" + param + R"(","friendlyName":"F","kind":")" + kind + "\"" + extra + "}";
}

// A plain copy of one enum entry, so that whole lists can be compared with the defaulted ==.
struct EnumPair {
    std::string name;
    std::string value;
    bool operator==(const EnumPair&) const = default;
};

std::vector<EnumPair> enumsOf(const nvr::CapabilityRepresentable& capability) {
    std::vector<EnumPair> out;
    for (const auto& e : capability.enums()) {
        out.push_back({e.name, e.value});
    }
    return out;
}

// ---- brand tree ----

TEST(CameraTypesPayloadTest, BrandTreeBecomesBrandsModelsAndCodecs) {
    // In X1 the mode names "MJPEG", "mjpeg" and "MJPEG" all map to one mode, the last id "c" wins
    // and "HLS" is dropped, which leaves two codecs. Globex's second entry replaces its first, so
    // model G and its ONVIF mode are gone.
    auto brands = nvr::cameraTypesPayloadFromJson(platform::parseJson(R"({
        "ver": "12",
        "brands": [
            {"name": "Acme", "models": [
                {"name": "X1", "modes": [
                    {"name": "MJPEG", "id": "a"}, {"name": "mjpeg", "id": "b"}, {"name": "MJPEG", "id": "c"},
                    {"name": "RTSP", "id": "acme.x1.rtsp"}, {"name": "HLS", "id": "skipped"}]},
                {"name": "X2", "modes": []}]},
            {"name": "Globex", "models": [{"name": "G", "modes": [{"name": "ONVIF", "id": "g.onvif"}]}]},
            {"name": "Globex", "models": [{"name": "H", "modes": [{"name": "JPEG", "id": "h.jpeg"},
                                                                 {"name": "H264", "id": "h.264"}]}]}
        ]})"))
                      .toDomain();

    ASSERT_EQ(brands.size(), 2u);
    const auto& acme = brands.at("Acme");
    ASSERT_EQ(acme.models.size(), 2u);
    const auto& x1 = acme.models.at("X1").codecs;
    EXPECT_EQ(x1.size(), 2u);
    EXPECT_EQ(x1.at(Mode::mjpeg), "c");
    EXPECT_EQ(x1.at(Mode::rtsp), "acme.x1.rtsp");
    EXPECT_TRUE(acme.models.at("X2").codecs.empty());

    // The later brand replaces the earlier one whole: its models are not merged.
    const auto& globex = brands.at("Globex");
    ASSERT_EQ(globex.models.size(), 1u);
    EXPECT_EQ(globex.models.at("H").codecs.at(Mode::jpeg), "h.jpeg");
    EXPECT_EQ(globex.models.at("H").codecs.at(Mode::h264), "h.264");
}

TEST(CameraTypesPayloadTest, EmptyBrandListGivesNoBrands) {
    EXPECT_TRUE(nvr::cameraTypesPayloadFromJson(platform::parseJson(R"({"ver":"1","brands":[]})")).toDomain().empty());
}

TEST(CameraTypesPayloadTest, RejectsMissingKeysAndWrongTypes) {
    // ver must be a string and brands must not be null; a brand needs models and a mode needs a
    // string id.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no ver", R"({"brands":[]})"},
        {"numeric ver", R"({"ver":1,"brands":[]})"},
        {"null brands", R"({"ver":"1","brands":null})"},
        {"brand without models", R"({"ver":"1","brands":[{"name":"A"}]})"},
        {"mode without id", R"({"ver":"1","brands":[{"name":"A","models":[{"name":"M","modes":[{"name":"RTSP"}]}]}]})"},
        {"numeric mode id",
         R"({"ver":"1","brands":[{"name":"A","models":[{"name":"M","modes":[{"name":"RTSP","id":3}]}]}]})"},
    };
    for (const auto& [name, json] : cases) {
        SCOPED_TRACE(name);
        EXPECT_THROW(nvr::cameraTypesPayloadFromJson(platform::parseJson(json)), platform::JsonDecodeError);
    }
}

// ---- one camera type ----

TEST(CameraTypePayloadTest, FriendlyNameLosesOnlyATrailingNumberOne) {
    struct Case {
        std::string name;
        std::string capabilities;
        std::string typeName;
        std::string friendlyName;
    };
    auto nameCapability = [](const std::string& value) {
        return capabilityJson("Name", "String", R"(,"default":")" + value + "\"");
    };
    // Only a trailing " #1" after a blank is removed, so "#12" and "#1" with no blank stay.
    // Without a usable Name default the type name is used and loses the same suffix, while
    // DeviceTypeId keeps the type name as given.
    const std::vector<Case> cases = {
        {"suffix removed", nameCapability("Lobby Cam #1"), "Acme.X1", "Lobby Cam"},
        {"#12 kept", nameCapability("Lobby Cam #12"), "Acme.X1", "Lobby Cam #12"},
        {"no blank kept", nameCapability("Lobby Cam#1"), "Acme.X1", "Lobby Cam#1"},
        {"suffix alone", nameCapability(" #1"), "Acme.X1", ""},
        {"no Name capability", "", "Acme X1 #1", "Acme X1"},
        {"Name without default", capabilityJson("Name", "String"), "Acme.X1", "Acme.X1"},
        {"Name with null default", capabilityJson("Name", "String", R"(,"default":null)"), "Acme.X1", "Acme.X1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = typeFrom(typeJson(c.capabilities, c.typeName));
        EXPECT_EQ(type.FriendlyName, c.friendlyName);
        EXPECT_EQ(type.DeviceTypeId, c.typeName);
    }
}

TEST(CameraTypePayloadTest, StringEnumCapabilitiesBecomeSelectableSettings) {
    const std::string values = R"(,"enum":[{"id":"1","name":"Low"},{"id":"2","name":"High"}])";
    struct Case {
        std::string name;
        std::string capability;
        std::optional<std::string> defaultString; // nullopt: no quality at all
        std::vector<EnumPair> enums;
    };
    // A missing default falls back to the first enum id, "1", but an empty default stays empty,
    // and with no values the default is "". Only the exact kind "StringEnum" yields a quality, so
    // Int, String and "stringEnum" give none.
    const std::vector<Case> cases = {
        {"first value as default", capabilityJson("Quality", "StringEnum", values), "1", {{"Low", "1"}, {"High", "2"}}},
        {"given default",
         capabilityJson("Quality", "StringEnum", values + R"(,"default":"2")"),
         "2",
         {{"Low", "1"}, {"High", "2"}}},
        {"empty default stays empty",
         capabilityJson("Quality", "StringEnum", values + R"(,"default":"")"),
         "",
         {{"Low", "1"}, {"High", "2"}}},
        {"neither default nor values", capabilityJson("Quality", "StringEnum"), "", {}},
        {"null enum", capabilityJson("Quality", "StringEnum", R"(,"enum":null,"optional":null)"), "", {}},
        {"Int kind", capabilityJson("Quality", "Int", values), std::nullopt, {}},
        {"String kind", capabilityJson("Quality", "String", values), std::nullopt, {}},
        {"lower-case kind", capabilityJson("Quality", "stringEnum", values), std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto type = typeFrom(typeJson(c.capability));
        ASSERT_EQ(static_cast<bool>(type.quality), c.defaultString.has_value());
        if (!c.defaultString) {
            continue;
        }
        EXPECT_EQ(type.quality->defaultString(), *c.defaultString);
        EXPECT_EQ(enumsOf(*type.quality), c.enums);
        // The setting is held through the shared interface; the cast shows the object behind it is
        // a Capability and exposes the raw fields checked next.
        const auto* capability = dynamic_cast<const Capability*>(type.quality.get());
        ASSERT_NE(capability, nullptr);
        EXPECT_EQ(capability->kind, CapabilityKind::stringEnum);
        EXPECT_FALSE(capability->defaultInt);
        EXPECT_FALSE(capability->isOptional);
        EXPECT_FALSE(capability->isReadOnly);
    }
}

TEST(CameraTypePayloadTest, EachSettingComesFromItsOwnParam) {
    using Setting = std::shared_ptr<nvr::CapabilityRepresentable> CameraTypeValue::*;
    const std::vector<std::pair<std::string, Setting>> settings = {
        {"InputChannel", &CameraTypeValue::inputChannel}, {"Quality", &CameraTypeValue::quality},
        {"FramesPerSecond", &CameraTypeValue::fps},       {"Profile", &CameraTypeValue::profile},
        {"Duration", &CameraTypeValue::retentionDays},
    };
    for (const auto& [param, member] : settings) {
        SCOPED_TRACE(param);
        // Each param fills only its own member, and the default equal to the param's name shows
        // which capability filled it; "Duration" feeds retentionDays.
        auto type = typeFrom(typeJson(capabilityJson(param, "StringEnum", R"(,"default":")" + param + "\"")));
        for (const auto& [otherParam, otherMember] : settings) {
            const auto& setting = type.*otherMember;
            ASSERT_EQ(static_cast<bool>(setting), otherParam == param) << otherParam;
            if (setting) {
                EXPECT_EQ(setting->defaultString(), param);
            }
        }
    }
}

TEST(CameraTypePayloadTest, DefaultCredentialsComeFromTheirCapabilities) {
    auto type = typeFrom(typeJson(capabilityJson("UserName", "String", R"(,"default":"admin")") + "," +
                                  capabilityJson("Password", "String")));
    EXPECT_EQ(type.DefaultUsername, "admin");
    // A Password capability with no default gives nullopt, not an empty string.
    EXPECT_EQ(type.DefaultPassword, std::nullopt);
    EXPECT_FALSE(type.bonjourPrefixes);
}

using Flag = bool CameraTypeValue::*;

// field names the flag in traces; a null param means no capability changes the flag, which then
// always equals fixedValue.
struct FlagRow {
    const char* field;
    Flag flag;
    const char* param; // nullptr: fixed value
    bool fixedValue;
};

const std::vector<FlagRow>& flagTable() {
    // The static local is built on the first call and shared by both tests that walk the table.
    // hasMotionSchedule has no param and is fixed at false.
    static const std::vector<FlagRow> rows = {
        {"hasRtspPort", &CameraTypeValue::hasRtspPort, "PortRTSP", false},
        {"hasRtspDriver", &CameraTypeValue::hasRtspDriver, "RtspDriver", false},
        {"hasAudio", &CameraTypeValue::hasAudio, "NeedAudio", false},
        {"hasContinuousRecordingFrameIntervalMs", &CameraTypeValue::hasContinuousRecordingFrameIntervalMs, nullptr,
         true},
        {"hasEventRecordingFrameIntervalMs", &CameraTypeValue::hasEventRecordingFrameIntervalMs,
         "EventRecordingFrameIntervalMs", false},
        {"hasEventTriggers", &CameraTypeValue::hasEventTriggers, "EventTriggers", false},
        {"hasFtpUpload", &CameraTypeValue::hasFtpUpload, "FtpUpload", false},
        {"hasScheduleInEvent", &CameraTypeValue::hasScheduleInEvent, nullptr, true},
        {"hasMailOnMotionSchedule", &CameraTypeValue::hasMailOnMotionSchedule, "MailOnMotionSchedule", false},
        {"hasNotifyIPhoneOnMotionSchedule", &CameraTypeValue::hasNotifyIPhoneOnMotionSchedule,
         "NotifyIPhoneOnMotionSchedule", false},
        {"hasServerMotionDetection", &CameraTypeValue::hasServerMotionDetection, nullptr, true},
        {"hasServerFaceDetection", &CameraTypeValue::hasServerFaceDetection, nullptr, true},
        {"hasServerPersonDetection", &CameraTypeValue::hasServerPersonDetection, nullptr, true},
        {"hasServerObjectDetection", &CameraTypeValue::hasServerObjectDetection, nullptr, true},
        {"hasServerMotionDetectionThreshold", &CameraTypeValue::hasServerMotionDetectionThreshold, nullptr, true},
        {"hasMotionDetectionSensitivity", &CameraTypeValue::hasMotionDetectionSensitivity, "MotionDetectionSensitivity",
         false},
        {"hasMotionSchedule", &CameraTypeValue::hasMotionSchedule, nullptr, false},
    };
    return rows;
}

TEST(CameraTypePayloadTest, EmptyCapabilityListGivesOnlyTheFixedFlags) {
    auto type = typeFrom(typeJson(""));
    EXPECT_EQ(type.FriendlyName, "Acme.X1");
    EXPECT_FALSE(type.inputChannel || type.quality || type.fps || type.profile || type.retentionDays);
    EXPECT_FALSE(type.DefaultUsername || type.DefaultPassword);
    for (const auto& row : flagTable()) {
        SCOPED_TRACE(row.field);
        // With no capabilities, flags driven by a param are false and fixed flags take their fixed
        // value.
        EXPECT_EQ(type.*row.flag, row.param ? false : row.fixedValue);
    }
}

TEST(CameraTypePayloadTest, EachFlagFollowsOnlyItsOwnParamWhateverItsKind) {
    // Capabilities whose flags are fixed must not change anything either.
    std::vector<std::string> params = {"ContinuousRecordingFrameIntervalMs", "ScheduleInEvent"};
    for (const auto& row : flagTable()) {
        if (row.param) {
            params.emplace_back(row.param);
        }
    }
    for (const auto& param : params) {
        // The capability kind plays no part: a flag follows its param whether the capability is
        // Bool, Int or StringEnum.
        for (const std::string kind : {"Bool", "Int", "StringEnum"}) {
            SCOPED_TRACE(param + " of kind " + kind);
            auto type = typeFrom(typeJson(capabilityJson(param, kind)));
            for (const auto& row : flagTable()) {
                SCOPED_TRACE(row.field);
                // A param-driven flag is true only when the single capability has its own param;
                // fixed flags never move.
                EXPECT_EQ(type.*row.flag, row.param ? param == row.param : row.fixedValue);
            }
        }
    }
}

TEST(CameraTypePayloadTest, RepeatedParamKeepsTheFirstCapability) {
    // A repeated param keeps the first capability here, while repeated modes in the catalogue keep
    // the last.
    auto type = typeFrom(typeJson(capabilityJson("Quality", "StringEnum", R"(,"default":"first")") + "," +
                                  capabilityJson("Quality", "StringEnum", R"(,"default":"second")")));
    ASSERT_TRUE(type.quality);
    EXPECT_EQ(type.quality->defaultString(), "first");
}

TEST(CameraTypePayloadTest, RejectsWrongTypesButAcceptsMissingOptionals) {
    // A default must be a string or null and optional must be a Boolean or null; an enum value
    // needs a name and a capability needs a kind. A type needs both ver and capabilities.
    const std::vector<std::pair<std::string, std::string>> rejected = {
        {"numeric default", typeJson(capabilityJson("Quality", "StringEnum", R"(,"default":5)"))},
        {"Boolean default", typeJson(capabilityJson("Quality", "StringEnum", R"(,"default":true)"))},
        {"text optional", typeJson(capabilityJson("Quality", "StringEnum", R"(,"optional":"yes")"))},
        {"enum value without name", typeJson(capabilityJson("Quality", "StringEnum", R"(,"enum":[{"id":"1"}])"))},
        {"capability without kind", typeJson(R"({"param":"Quality","friendlyName":"Q"})")},
        {"no ver", R"({"name":"A","capabilities":[]})"},
        {"no capabilities", R"({"ver":"1","name":"A"})"},
    };
    for (const auto& [name, json] : rejected) {
        SCOPED_TRACE(name);
        EXPECT_THROW(typeFrom(json), platform::JsonDecodeError);
    }
    EXPECT_NO_THROW(typeFrom(typeJson(capabilityJson("Quality", "StringEnum", R"(,"optional":null)"))));
    // An unknown key such as "x" is ignored rather than rejected.
    EXPECT_NO_THROW(typeFrom(typeJson(capabilityJson("Quality", "StringEnum", R"(,"optional":true,"x":1)"))));
}

TEST(CameraTypePayloadTest, CapabilityIsEditableThroughTheSharedInterface) {
    Capability capability(CapabilityKind::stringEnum, std::nullopt, "1", false, false, {{"Low", "1"}});
    nvr::CapabilityRepresentable& shared = capability;
    shared.setDefaultString("2");
    shared.setEnums({{"High", "2"}});
    EXPECT_EQ(capability, Capability(CapabilityKind::stringEnum, std::nullopt, "2", false, false, {{"High", "2"}}));
    // validate works from the enums set through the interface: "2" passes after setEnums, while
    // "1", found only in the replaced list, fails.
    EXPECT_TRUE(shared.validate("2"));
    EXPECT_FALSE(shared.validate("1"));
}

} // namespace
