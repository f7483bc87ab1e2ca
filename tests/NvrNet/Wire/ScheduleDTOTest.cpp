/*
 * Tests `ScheduleDTO`, which decodes a schedule from JSON and converts it to a `ScheduleValue` for
 * a given nvr id. Id texts are packed with that nvr id, and an id that does not parse becomes 0.
 * `Comment` is split into camera names, and only the text "1" sets `Optional`. Children whose ids
 * do not parse are skipped. Encoding writes back only the id, name and schedule mask, so a round
 * trip loses the other fields.
 */
#include "NvrNet/Wire/ScheduleDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using nvr::ScheduleDTO;
using nvr::ScheduleValue;
using nvr::GlobalID::pack;
using wire_testing::decodeFailure;
using wire_testing::json;

// Decodes a body and converts it in one step, for cases that only check the converted value.
ScheduleValue convertSchedule(std::string_view body, std::int32_t nvrId) {
    return nvr::scheduleDTOFromJson(json(body)).toScheduleValue(nvrId);
}

TEST(ScheduleDTOTest, IdTextsPackWithTheNvrIdOrFallBackToZero) {
    struct Case {
        std::string id;
        std::int32_t nvrId;
        std::int64_t expected;
    };
    // The id must be the whole text as a decimal integer that fits in 32 bits; an optional leading
    // `+` and leading zeros are allowed. Empty, sign-only, trailing letters, leading space and
    // 2147483648 (one past the 32-bit signed maximum) all pack as local id 0.
    const std::vector<Case> cases{
        {"12", 3, pack(3, 12)},        {"", 3, pack(3, 0)},
        {"+", 3, pack(3, 0)},          {"word", 3, pack(3, 0)},
        {"12a", 3, pack(3, 0)},        {" 12", 3, pack(3, 0)},
        {"2147483648", 3, pack(3, 0)}, {"-1", 1, static_cast<std::int64_t>(0x0000'0001'FFFF'FFFFULL)},
        {"+0005", 2, pack(2, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        boost::json::object object{{"Id", c.id}, {"Name", "n"}, {"Schedule", "1"}};
        const auto value = nvr::scheduleDTOFromJson(object).toScheduleValue(c.nvrId);
        EXPECT_EQ(value.id, c.expected);
        EXPECT_EQ(value.nvrId, c.nvrId);
    }
}

TEST(ScheduleDTOTest, CommentSplitsIntoTrimmedCameraNames) {
    struct Case {
        std::string body;
        std::vector<std::string> names;
    };
    // The comment is split on commas and each piece is trimmed. Trimming covers a newline, the
    // no-break space and the ideographic space. Empty pieces are dropped, so a leading comma, a
    // run of commas or a trailing comma adds no name. An empty, null or absent comment gives no
    // names.
    const std::vector<Case> cases{
        {R"({"Id":"1","Name":"n","Schedule":"","Comment":" Front door ,  ,,Back yard\n,"})",
         {"Front door", "Back yard"}},
        {R"({"Id":"1","Name":"n","Schedule":"","Comment":",a"})", {"a"}},
        {R"({"Id":"1","Name":"n","Schedule":"","Comment":"\u00a0Garage\u3000"})", {"Garage"}},
        {R"({"Id":"1","Name":"n","Schedule":"","Comment":""})", {}},
        {R"({"Id":"1","Name":"n","Schedule":"","Comment":null})", {}},
        {R"({"Id":"1","Name":"n","Schedule":""})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(convertSchedule(c.body, 1).cameraNames, c.names);
    }
}

TEST(ScheduleDTOTest, OnlyTheTextOneMarksAnOptionalSchedule) {
    struct Case {
        std::string member;
        bool optional;
    };
    // Only the exact text "1" counts. "true", "01", " 1", null and a missing key all give false.
    const std::vector<Case> cases{{R"("Optional":"1")", true},   {R"("Optional":"true")", false},
                                  {R"("Optional":"0")", false},  {R"("Optional":"01")", false},
                                  {R"("Optional":" 1")", false}, {R"("Optional":null)", false},
                                  {R"("X":"1")", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.member);
        EXPECT_EQ(convertSchedule(R"({"Id":"1","Name":"n","Schedule":"",)" + c.member + "}", 1).isOptional, c.optional);
    }
}

TEST(ScheduleDTOTest, UnparsableChildrenAreSkippedAndMaskPassesUnchanged) {
    // The child ids "x" and "" do not parse, so those children are left out rather than packed as
    // 0 the way the schedule's own id would be. The mask "10x" is copied without any check.
    const auto value = convertSchedule(
        R"({"Id":"4","Name":"Nights","Schedule":"10x","children":[{"Id":"5"},{"Id":"x"},{"Id":""}]})", 6);
    EXPECT_EQ(value.children, (std::vector<std::int64_t>{pack(6, 5)}));
    EXPECT_EQ(value.scheduleString, "10x");
    EXPECT_EQ(value.name, "Nights");
    EXPECT_TRUE(convertSchedule(R"({"Id":"4","Name":"n","Schedule":""})", 6).children.empty());
    EXPECT_EQ(convertSchedule(R"({"Id":"4","Name":"n","Schedule":""})", 6).scheduleString, "");
}

TEST(ScheduleDTOTest, BadPayloadsFailWithThePathOfTheBadValue) {
    struct Case {
        std::string body;
        std::string path;
    };
    // The body is an array of schedules, so each path starts with the element index. `children`
    // must be an array, and each child needs a text `Id`. `Schedule` is required, and `Comment`
    // and `Optional` must be strings when present.
    const std::vector<Case> cases{
        {R"([{"Id":12,"Name":"n","Schedule":""}])", "[0].Id"},
        {R"([{"Id":"1","Name":"n","Schedule":"","children":[{"Id":"2"},{}]}])", "[0].children[1].Id"},
        {R"([{"Id":"1","Name":"n","Schedule":"","children":{"Id":"2"}}])", "[0].children"},
        {R"([{"Id":"1","Name":"n"}])", "[0].Schedule"},
        {R"([{"Id":"1","Name":"n","Schedule":"","Comment":7}])", "[0].Comment"},
        {R"([{"Id":"1","Name":"n","Schedule":"","Optional":true}])", "[0].Optional"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(
            c.body, [](const boost::json::value& j) { return nvr::wire::arrayOf(j, nvr::scheduleDTOFromJson); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

TEST(ScheduleDTOTest, EncodingSendsOnlyIdNameAndMask) {
    // The value has id 7 under nvr 2, a 168-character mask, two camera names, the optional flag
    // set and two children.
    ScheduleValue value(pack(2, 7), "Weekdays", std::string(168, '1'), {"a", "b"}, true, {pack(2, 3), pack(2, 4)});
    const auto dto = ScheduleDTO::from(value);
    const auto object = toJson(dto).as_object();
    // Exactly three keys are written. Camera names, the optional flag and children are not
    // encoded, which is why they come back empty or false below.
    EXPECT_EQ(object.size(), 3u);
    // The nvr part is dropped and only the local id 7 is written as text.
    EXPECT_EQ(object.at("Id").as_string(), "7");
    EXPECT_EQ(object.at("Name").as_string(), "Weekdays");
    EXPECT_EQ(object.at("Schedule").as_string(), std::string(168, '1'));

    const auto back = nvr::scheduleDTOFromJson(object).toScheduleValue(2);
    EXPECT_EQ(back.id, value.id);
    EXPECT_EQ(back.name, value.name);
    EXPECT_EQ(back.scheduleString, value.scheduleString);
    EXPECT_TRUE(back.cameraNames.empty());
    EXPECT_FALSE(back.isOptional);
    EXPECT_TRUE(back.children.empty());

    // A local id of 0 or a negative one is still written as its plain decimal text.
    EXPECT_EQ(ScheduleDTO::from(ScheduleValue(pack(2, 0), "new", "", {}, false, {})).id, "0");
    EXPECT_EQ(ScheduleDTO::from(ScheduleValue(pack(2, -3), "neg", "", {}, false, {})).id, "-3");
}

TEST(ScheduleDTOTest, PresentOptionalMembersAreWrittenAndReadBack) {
    // All optional members are set here (comment "a,b", optional "1" and one child), so encoding
    // must write them and decoding must give an equal DTO.
    ScheduleDTO dto{"3", "n", "a,b", "1010", "1", std::vector<ScheduleDTO::ChildDTO>{{"4"}}};
    EXPECT_EQ(nvr::scheduleDTOFromJson(toJson(dto)), dto);
    EXPECT_EQ(toJson(dto).as_object().at("children").as_array().size(), 1u);
}

} // namespace
