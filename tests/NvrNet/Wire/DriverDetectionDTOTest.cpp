#include "NvrNet/Wire/DriverDetectionDTO.hpp"

#include "Platform/Json/JsonText.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::DriverDetectionStartRequestDTO;
using nvr::DriverDetectionStateDTO;
using nvr::DriverDetectorFoundDriver;
using wire_testing::decodeFailure;
using wire_testing::json;

nvr::DriverDetectorState convertDetectorState(std::string_view body) {
    return nvr::driverDetectionStateDTOFromJson(json(body)).toDomain();
}

TEST(DriverDetectionDTOTest, StateWithoutFoundDrivers) {
    // "False" reads as not completed. currentName stays absent, and with no found array the driver
    // list is empty.
    const auto state = convertDetectorState(R"({"current":"3","max":"12","completed":"False","httpState":"busy"})");
    EXPECT_EQ(state.current, 3);
    EXPECT_EQ(state.max, 12);
    EXPECT_FALSE(state.isCompleted);
    EXPECT_FALSE(state.currentName);
    EXPECT_TRUE(state.foundDrivers.empty());
}

TEST(DriverDetectionDTOTest, CountAndCompletedTexts) {
    struct Case {
        std::string count;
        std::int64_t value;
        std::string completed;
        bool isCompleted;
    };
    // Counts use a plain integer rule: a sign and leading zeros parse ("007" is 7), while empty
    // text, words, a leading space or a decimal give 0. "1", "yes", a leading space or empty text
    // do not count as completed.
    const std::vector<Case> cases{
        {"", 0, "TRUE", true},    {"many", 0, "true", true},  {" 3", 0, "True", true}, {"+3", 3, "1", false},
        {"-2", -2, "yes", false}, {"3.0", 0, " true", false}, {"007", 7, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count + " / " + c.completed);
        // Both counts get the same text so one case checks current and max together, and the
        // remaining optional members stay empty.
        DriverDetectionStateDTO dto{c.count, c.count, std::nullopt, c.completed, std::nullopt, std::nullopt};
        const auto state = dto.toDomain();
        EXPECT_EQ(state.current, c.value);
        EXPECT_EQ(state.max, c.value);
        EXPECT_EQ(state.isCompleted, c.isCompleted);
    }
}

TEST(DriverDetectionDTOTest, FoundDriversWithUnparsableNumbersAreSkippedInOrder) {
    // A driver with an empty width or with index "x" is dropped, while "+640" still parses, and
    // the two survivors keep reply order. An empty currentName stays present, while null leaves it
    // absent.
    const auto state = convertDetectorState(R"({"current":"1","max":"1","completed":"true","currentName":"",
        "found":[{"index":"0","type":"Axis.M","friendlyType":"Axis M","codec":"H264","width":"1920","height":"1080"},
                 {"index":"1","type":"a","friendlyType":"A","codec":"JPEG","width":"","height":"480"},
                 {"index":"x","type":"b","friendlyType":"B","codec":"JPEG","width":"640","height":"480"},
                 {"index":"3","type":"c","friendlyType":"C","codec":"MJPEG","width":"+640","height":"480"}]})");
    EXPECT_EQ(state.currentName, std::optional<std::string>(""));
    EXPECT_EQ(state.foundDrivers, (std::vector<DriverDetectorFoundDriver>{{0, "Axis.M", "Axis M", "H264", 1920, 1080},
                                                                          {3, "c", "C", "MJPEG", 640, 480}}));
    EXPECT_FALSE(
        convertDetectorState(R"({"current":"1","max":"1","completed":"true","currentName":null})").currentName);
}

TEST(DriverDetectionDTOTest, NonTextValuesAndMissingKeysFailTheReply) {
    struct Case {
        std::string body;
        std::string path;
    };
    // A numeric width fails even inside found, completed is required, and each found entry needs
    // its type member.
    const std::vector<Case> cases{
        {R"({"current":"1","max":"1","completed":"true","found":[{"index":"0","type":"a","friendlyType":"A","codec":"c","width":640,"height":"1"}]})",
         "found[0].width"},
        {R"({"current":"1","max":"1"})", "completed"},
        {R"({"current":1,"max":"1","completed":"true"})", "current"},
        {R"({"current":"1","max":"1","completed":"true","httpState":5})", "httpState"},
        {R"({"current":"1","max":"1","completed":"true","found":[{"index":"0"}]})", "found[0].type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::driverDetectionStateDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

TEST(DriverDetectionDTOTest, StartRequestAndResponse) {
    // Absent user name and password are left out of the request, but an empty password is still
    // written.
    EXPECT_EQ(platform::serializeJson(toJson(DriverDetectionStartRequestDTO{"10.0.0.7", std::nullopt, std::nullopt})),
              R"({"Address":"10.0.0.7"})");
    EXPECT_EQ(platform::serializeJson(toJson(DriverDetectionStartRequestDTO{"cam", "root", ""})),
              R"({"Address":"cam","UserName":"root","Password":""})");
    // The response keeps success as the given text, but both success and id must be JSON strings.
    EXPECT_EQ(nvr::driverDetectionStartResponseDTOFromJson(json(R"({"success":"True","id":"12"})")),
              (nvr::DriverDetectionStartResponseDTO{"True", "12"}));
    auto error = decodeFailure(R"({"success":true,"id":"12"})", nvr::driverDetectionStartResponseDTOFromJson);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "success");
    error = decodeFailure(R"({"success":"true"})", nvr::driverDetectionStartResponseDTOFromJson);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->path(), "id");
}

} // namespace
