/*
 * Tests how a camera type's capabilities constrain a Camera. Camera::withDefaults copies the
 * camera and replaces an RTSP port or capability value the type does not allow, using validate and
 * validatedValue from CapabilityRepresentable. TestCapability gives the tests a concrete
 * capability holding a default string and a list of allowed values. The remaining tests cover the
 * fixed camera type id texts, the raw texts of CameraBrand modes, and capability objects shared
 * between copies of CameraTypeValue through shared_ptr.
 */
#include "NvrAPI/CameraType.hpp"
#include "NvrAPI/Camera.hpp"

#include <gtest/gtest.h>

using namespace nvr;

namespace {

// A capability as the transport's record would hold it.
class TestCapability : public CapabilityRepresentable {
public:
    // The overrides only store and return the default and the allowed list, so the tests exercise
    // the base class's checking.
    TestCapability(std::string defaultValue, std::vector<CapabilityEnum> values)
        : default_(std::move(defaultValue)), enums_(std::move(values)) {}
    std::string defaultString() const override { return default_; }
    void setDefaultString(std::string value) override { default_ = std::move(value); }
    const std::vector<CapabilityEnum>& enums() const override { return enums_; }
    void setEnums(std::vector<CapabilityEnum> values) override { enums_ = std::move(values); }

private:
    std::string default_;
    std::vector<CapabilityEnum> enums_;
};

// Wraps plain value texts as unnamed CapabilityEnum entries, which then show their value as name,
// and returns them in a shared TestCapability.
std::shared_ptr<CapabilityRepresentable> capability(std::string defaultValue, std::vector<std::string> values) {
    std::vector<CapabilityEnum> enums;
    for (auto& value : values)
        enums.emplace_back(std::nullopt, std::move(value));
    return std::make_shared<TestCapability>(std::move(defaultValue), std::move(enums));
}

// A camera of the ONVIF type, whose fields the withDefaults tests overwrite.
Camera camera() {
    return Camera(1, platform::Uuid(), "Cam", std::string(DefaultCameraTypeIds::onvif), "h", 80, "u", "p");
}

} // namespace

// Only a zero RTSP port is replaced, with 554, and only for types that have an RTSP port;
// withDefaults returns a copy and leaves the input camera unchanged.
TEST(CameraTypeTest, WithDefaultsFixesOnlyAZeroRtspPortOfTypesThatHaveOne) {
    struct Case {
        std::int64_t port;
        bool hasRtspPort;
        std::int64_t expected;
    };
    const Case cases[]{{0, true, 554}, {8554, true, 8554}, {0, false, 0}, {8554, false, 8554}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.port << " " << c.hasRtspPort);
        Camera cam = camera();
        cam.rtspPort = c.port;
        CameraTypeValue type{.FriendlyName = "T", .DeviceTypeId = "t", .hasRtspPort = c.hasRtspPort};
        Camera adjusted = cam.withDefaults(type);
        EXPECT_EQ(adjusted.rtspPort, c.expected);
        EXPECT_EQ(cam.rtspPort, c.port) << "the original camera changed";
    }
}

// A value is kept when it is in the allowed list after Unicode canonical normalisation, with case
// and trailing blanks still significant; otherwise it becomes the capability's default. An empty
// allowed list accepts nothing, so any value becomes the default, while no capability at all keeps
// the value. A canonically equivalent value keeps its own spelling, not the list's.
TEST(CameraTypeTest, WithDefaultsKeepsAllowedValuesAndReplacesTheRest) {
    struct Case {
        const char* what;
        std::shared_ptr<CapabilityRepresentable> quality;
        std::string before;
        std::string after;
    };
    const std::string eAcute = "caf\xc3\xa9";      // U+00E9
    const std::string eCombining = "cafe\xcc\x81"; // e + U+0301
    const std::vector<Case> cases{
        {"allowed", capability("high", {"low", "high"}), "high", "high"},
        {"different case", capability("high", {"low", "high"}), "HIGH", "high"},
        {"empty", capability("high", {"low", "high"}), "", "high"},
        {"nothing allowed, even the default", capability("high", {}), "high", "high"},
        {"nothing allowed replaces", capability("dflt", {}), "x", "dflt"},
        {"absent capability keeps anything", nullptr, "whatever", "whatever"},
        {"canonically equivalent", capability("x", {eAcute}), eCombining, eCombining},
        {"trailing blank differs", capability("high", {"high"}), "high ", "high"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam = camera();
        cam.quality = c.before;
        CameraTypeValue type{.quality = c.quality};
        EXPECT_EQ(cam.withDefaults(type).quality, c.after);
    }
}

// Only inputChannel and fps change. quality has no capability, profile main is allowed, and
// retentionDays is not adjusted even though the type sets a capability for it.
TEST(CameraTypeTest, WithDefaultsAdjustsTheFourCapabilitiesIndependently) {
    Camera cam = camera();
    cam.inputChannel = "9";
    cam.quality = "q";
    cam.fps = "60";
    cam.profile = "main";
    cam.retentionDays = "400";
    CameraTypeValue type{.hasRtspPort = true,
                         .inputChannel = capability("1", {"1", "2"}),
                         .quality = nullptr,
                         .fps = capability("30", {"15", "30"}),
                         .profile = capability("sub", {"main", "sub"}),
                         .retentionDays = capability("7", {"7"})};
    Camera adjusted = cam.withDefaults(type);
    Camera expected = cam;
    expected.inputChannel = "1";
    expected.fps = "30";
    EXPECT_EQ(adjusted, expected) << "retention days and other fields must not change";
}

// validate is a case-sensitive membership test after canonical normalisation and is false for
// every value when the list is empty. validatedValue returns the given text when it validates and
// the default otherwise, absent input included.
TEST(CameraTypeTest, ValidateAndValidatedValue) {
    auto quality = capability("high", {"low", "high"});
    EXPECT_TRUE(quality->validate("low"));
    EXPECT_FALSE(quality->validate("LOW"));
    EXPECT_FALSE(quality->validate(""));
    EXPECT_EQ(quality->validatedValue(std::nullopt), "high");
    EXPECT_EQ(quality->validatedValue(std::string("low")), "low");
    EXPECT_EQ(quality->validatedValue(std::string("medium")), "high");

    auto none = capability("d", {});
    EXPECT_FALSE(none->validate("d"));
    EXPECT_FALSE(none->validate(""));
    EXPECT_EQ(none->validatedValue(std::string("d")), "d");

    auto accented = capability("x", {"\xc3\x85"}); // U+00C5
    EXPECT_TRUE(accented->validate("A\xcc\x8a"));  // A + U+030A
    EXPECT_EQ(accented->validatedValue(std::string("A\xcc\x8a")), "A\xcc\x8a");
}

// An entry built without a name takes its value as its name.
TEST(CameraTypeTest, CapabilityEnumWithoutNameShowsItsValue) {
    CapabilityEnum unnamed(std::nullopt, "5");
    EXPECT_EQ(unnamed.name, "5");
    EXPECT_EQ(unnamed.value, "5");
    CapabilityEnum named(std::string("Five"), "5");
    EXPECT_EQ(named.name, "Five");
}

// isURL matches only the three exact IpCamera ids, so a change of case, a missing space or a
// trailing blank gives false; the default type id is the ONVIF one.
TEST(CameraTypeTest, UrlTypeIdsAreExactTexts) {
    struct Case {
        std::string_view id;
        bool isURL;
    };
    const Case cases[]{
        {"generic. IpCamera.jpeg", true},   {"generic. IpCamera.mjpeg", true},  {"generic. IpCamera.rtsp", true},
        {"generic. ONVIF.IpCamera", false}, {"Generic.Upload", false},          {"generic.IpCamera.jpeg", false},
        {"Generic. IpCamera.jpeg", false},  {"generic. IpCamera.jpeg ", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultCameraTypeIds::isURL(c.id), c.isURL) << c.id;
    EXPECT_EQ(DefaultCameraTypeIds::defaultId, DefaultCameraTypeIds::onvif);
    EXPECT_EQ(DefaultCameraTypeIds::upload, "Generic.Upload");
}

// modeEnumFromRaw matches the whole upper-case text only, and rawValue gives the same text back
// for each mode. A brand's models map a model name to a codec table keyed by mode.
TEST(CameraTypeTest, ModeRawValuesMatchWholeTextsExactly) {
    using Mode = CameraBrand::ModeEnum;
    struct Case {
        std::string_view raw;
        std::optional<Mode> mode;
    };
    const Case cases[]{
        {"JPEG", Mode::jpeg},   {"MJPEG", Mode::mjpeg},  {"H264", Mode::h264},
        {"RTSP", Mode::rtsp},   {"ONVIF", Mode::onvif},  {"h264", std::nullopt},
        {"MJPG", std::nullopt}, {"H264 ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(modeEnumFromRaw(c.raw), c.mode);
        if (c.mode)
            EXPECT_EQ(rawValue(*c.mode), c.raw);
    }

    CameraBrand brand;
    brand.models["X100"].codecs[Mode::h264] = "acme.X100.h264";
    brand.models["X100"].codecs[Mode::jpeg] = "acme.X100.jpeg";
    EXPECT_EQ(brand.models.at("X100").codecs.at(Mode::h264), "acme.X100.h264");
    EXPECT_EQ(brand.models.at("X100").codecs.size(), 2u);
}

// Copying a CameraTypeValue copies the shared_ptr, so a change made through the capability shows
// in both copies. hasMotionSchedule starts false, and DefaultUsername and bonjourPrefixes start
// empty.
TEST(CameraTypeTest, TypesShareCapabilitiesByReferenceAndStartWithoutMotionSchedule) {
    auto fps = capability("30", {"30"});
    CameraTypeValue a{.FriendlyName = "A", .fps = fps};
    CameraTypeValue b = a;
    fps->setDefaultString("25");
    EXPECT_EQ(b.fps->defaultString(), "25");
    EXPECT_FALSE(a.hasMotionSchedule);
    EXPECT_FALSE(a.DefaultUsername.has_value());
    EXPECT_FALSE(a.bonjourPrefixes.has_value());
}
