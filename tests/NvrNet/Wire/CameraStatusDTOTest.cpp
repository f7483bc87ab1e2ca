#include "NvrNet/Wire/CameraStatusDTO.hpp"

#include "NvrAPI/ScopedLocale.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using nvr::CameraStatus;
using nvr::CameraStatusDTO;
using State = nvr::CameraStatus::State;
using RecordingState = nvr::CameraStatus::RecordingState;
using wire_testing::decodeFailure;
using wire_testing::json;

// Runs both stages, decode then convert, so tests using it cover key lookup as well as text
// parsing.
CameraStatus convertStatus(std::string_view body) {
    return nvr::cameraStatusDTOFromJson(json(body)).toDomain();
}

// An object with no keys is valid input. Every state reads as notStarted, numbers as zero, and
// each optional text stays absent rather than becoming an empty string.
TEST(CameraStatusDTOTest, EmptyObjectConvertsToNotStartedAndZeros) {
    const auto status = convertStatus("{}");
    EXPECT_EQ(status.addressState, State::notStarted);
    EXPECT_EQ(status.initState, State::notStarted);
    EXPECT_EQ(status.videoState, State::notStarted);
    EXPECT_EQ(status.recState, RecordingState::notStarted);
    EXPECT_EQ(status.bitrate, 0);
    EXPECT_EQ(status.framerate, 0.0);
    for (auto text : {status.addressError, status.initError, status.videoError, status.codec, status.resolution,
                      status.recStateError})
        EXPECT_FALSE(text);
}

TEST(CameraStatusDTOTest, StateTexts) {
    struct Case {
        std::string text;
        State state;
    };
    // Codes 0 to 4 map to the five named states, and a sign or leading zeros still parse ("+3" and
    // "03" are failed). A whole number outside 0 to 4 gives unknown. Text that is not a plain
    // integer gives notStarted: empty text, a decimal, a leading space or a 25-digit number.
    const std::vector<Case> cases{
        {"0", State::completed},    {"1", State::pending},
        {"2", State::notStarted},   {"3", State::failed},
        {"4", State::accessDenied}, {"+3", State::failed},
        {"03", State::failed},      {"-1", State::unknown},
        {"5", State::unknown},      {"", State::notStarted},
        {"abc", State::notStarted}, {"3.0", State::notStarted},
        {" 3", State::notStarted},  {"1234567890123456789012345", State::notStarted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The three state keys share one rule, so every case is checked against all three.
        for (auto key : {"addressState", "initState", "videoState"}) {
            SCOPED_TRACE(key);
            const auto status = nvr::cameraStatusDTOFromJson(boost::json::object{{key, c.text}}).toDomain();
            // Only the key just set is in the object, so the matching domain member is the one
            // under test.
            const State got = std::string_view(key) == "addressState" ? status.addressState
                              : std::string_view(key) == "initState"  ? status.initState
                                                                      : status.videoState;
            EXPECT_EQ(got, c.state);
        }
    }
}

TEST(CameraStatusDTOTest, RecordingStateTexts) {
    struct Case {
        std::optional<std::string> text;
        RecordingState state;
    };
    // Recording codes follow a different table from the connection states. 0 is noErrors, 1 is
    // notStarted and 100 is error. Any other integer is unknown, and non-numeric or absent text is
    // notStarted.
    const std::vector<Case> cases{{"0", RecordingState::noErrors},
                                  {"1", RecordingState::notStarted},
                                  {"100", RecordingState::error},
                                  {"2", RecordingState::unknown},
                                  {"-1", RecordingState::unknown},
                                  {"x", RecordingState::notStarted},
                                  {std::nullopt, RecordingState::notStarted}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        // Setting the member directly skips JSON decoding, so nullopt here stands for a missing
        // key.
        CameraStatusDTO dto;
        dto.recState = c.text;
        EXPECT_EQ(dto.toDomain().recState, c.state);
    }
}

TEST(CameraStatusDTOTest, BitrateAndFramerateTexts) {
    struct Case {
        std::string bitrate;
        std::int64_t bits;
        std::string framerate;
        double fps;
    };
    // Bitrate takes only integer text, so "1500.0" and "1.5e3" become 0, while negative values and
    // the largest int64 value pass through. Framerate also accepts decimal and exponent forms
    // ("1e1" is 10.0). Empty text or a leading or trailing space gives 0.0.
    const std::vector<Case> cases{
        {"1500", 1500, "12.5", 12.5}, {"-20", -20, "25", 25.0}, {"1500.0", 0, "1e1", 10.0},
        {"1.5e3", 0, "12 ", 0.0},     {"", 0, " 12", 0.0},      {"9223372036854775807", INT64_MAX, "", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bitrate + " / " + c.framerate);
        CameraStatusDTO dto;
        dto.bitrate = c.bitrate;
        dto.framerate = c.framerate;
        EXPECT_EQ(dto.toDomain().bitrate, c.bits);
        EXPECT_EQ(dto.toDomain().framerate, c.fps);
    }
}

TEST(CameraStatusDTOTest, FramerateIgnoresTheProcessLocale) {
    // This locale uses a comma as decimal separator, yet "12.5" must still parse and "12,5" must
    // give 0.0, so the parse cannot follow the process locale.
    nvrapi_testing::ScopedLocale locale("de_DE");
    if (!locale.active())
        GTEST_SKIP() << "the de_DE locale could not be compiled here";
    CameraStatusDTO dto;
    dto.framerate = "12.5";
    EXPECT_EQ(dto.toDomain().framerate, 12.5);
    dto.framerate = "12,5";
    EXPECT_EQ(dto.toDomain().framerate, 0.0);
}

TEST(CameraStatusDTOTest, TextsPassUnchangedAndNullMeansAbsent) {
    // Texts are copied as given. An empty string stays a present empty string, while JSON null
    // leaves the member absent, like a missing key.
    const auto status = convertStatus(R"({"videoError":"","codec":null,"resolution":"1920x1080","addressError":"dns",)"
                                      R"("initError":"auth","recStateError":"disk full"})");
    EXPECT_EQ(status.videoError, std::optional<std::string>(""));
    EXPECT_FALSE(status.codec);
    EXPECT_EQ(status.resolution, "1920x1080");
    EXPECT_EQ(status.addressError, "dns");
    EXPECT_EQ(status.initError, "auth");
    EXPECT_EQ(status.recStateError, "disk full");
}

TEST(CameraStatusDTOTest, NonTextValueFailsTheWholeMap) {
    struct Case {
        std::string body;
        std::string path;
    };
    // A map of camera ids to statuses fails as a whole when any entry holds a non-text value. The
    // path joins map key and member with a dot. A non-object entry reports just its key, and a
    // non-object top level reports an empty path.
    const std::vector<Case> cases{
        {R"({"1":{"bitrate":"5"},"2":{"bitrate":1500}})", "2.bitrate"},
        {R"({"1":{"recState":0}})", "1.recState"},
        {R"({"1":{"codec":["h264"]}})", "1.codec"},
        {R"({"1":"ok"})", "1"},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::cameraStatusDTOMapFromJson);
        // Stops this case before error is dereferenced if decoding unexpectedly succeeded.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
    // A valid map keeps one entry per key and accepts an empty status object as an entry.
    const auto map = nvr::cameraStatusDTOMapFromJson(json(R"({"4":{"videoState":"0"},"5":{}})"));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("4").toDomain().videoState, State::completed);
}

} // namespace
