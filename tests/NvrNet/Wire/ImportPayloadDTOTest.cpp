/*
 * Tests how an import payload is read from and written to JSON. The payload holds optional
 * `cameras` and `schedules` lists and an optional `vantorix` text. A null member reads the same as
 * an absent one, while an engaged empty list stays distinct and is written as `[]`. A decoded
 * payload survives a write and re-read unchanged. One bad element, or a member of the wrong JSON
 * kind, fails the whole decode, and the error path names the bad value.
 */
#include "NvrNet/Wire/ImportPayloadDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "Platform/Json/JsonText.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::ImportPayloadDTO;
using wire_testing::decodeFailure;
using wire_testing::json;

const std::string camera =
    R"({"UUID":"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9","Name":"Door","Address":"a","DeviceType":"t","Schedule":"9"})";
const std::string schedule = R"({"Id":"9","Name":"Nights","Schedule":"01"})";

TEST(ImportPayloadDTOTest, EmptyObjectHasNothingAndWritesNothing) {
    const auto payload = nvr::importPayloadDTOFromJson(json("{}"));
    EXPECT_EQ(payload, ImportPayloadDTO{});
    EXPECT_EQ(platform::serializeJson(toJson(payload)), "{}");
    // Explicit nulls for all three members decode to the same empty payload as `{}`.
    EXPECT_EQ(nvr::importPayloadDTOFromJson(json(R"({"cameras":null,"schedules":null,"vantorix":null})")),
              ImportPayloadDTO{});
}

TEST(ImportPayloadDTOTest, EmptyListIsWrittenWhileAbsentListIsLeftOut) {
    ImportPayloadDTO payload;
    // An engaged but empty list differs from an absent one, so it must be written out and then
    // read back as engaged.
    payload.cameras = std::vector<nvr::CameraDTO>{};
    EXPECT_EQ(platform::serializeJson(toJson(payload)), R"({"cameras":[]})");
    EXPECT_EQ(nvr::importPayloadDTOFromJson(toJson(payload)), payload);
}

TEST(ImportPayloadDTOTest, ElementsKeepTheirOrderBothWays) {
    // The camera fixture refers to schedule "9", which is the value `cameraFromDTO` later packs
    // with nvr id 1.
    const auto text = R"({"vantorix":"export 1","cameras":[)" + camera + "," + camera + R"(],"schedules":[)" +
                      schedule + R"(,{"Id":"10","Name":"Days","Schedule":"10"}]})";
    const auto payload = nvr::importPayloadDTOFromJson(json(text));
    EXPECT_EQ(payload.vantorix, "export 1");
    ASSERT_TRUE(payload.cameras);
    ASSERT_EQ(payload.cameras->size(), 2u);
    ASSERT_TRUE(payload.schedules);
    ASSERT_EQ(payload.schedules->size(), 2u);
    EXPECT_EQ((*payload.schedules)[1].id, "10");
    // Re-encoding and decoding again must give back an equal payload, including element order.
    EXPECT_EQ(nvr::importPayloadDTOFromJson(toJson(payload)), payload);
    // The elements convert by their own rules; the payload ties nothing together.
    EXPECT_EQ(nvr::cameraFromDTO(1, (*payload.cameras)[0]).continuousRecordingScheduleId, nvr::GlobalID::pack(1, 9));
}

TEST(ImportPayloadDTOTest, OneBadElementOrWrongKindFailsTheWholePayload) {
    struct Case {
        std::string body;
        std::string path;
    };
    // The second camera lacks `UUID`, so the path carries index 1. A numeric `Id` is rejected
    // because ids must be text. A top-level array fails at the empty root path.
    const std::vector<Case> cases{
        {R"({"cameras":[)" + camera + R"(,{"Name":"x","Address":"a","DeviceType":"t"}]})", "cameras[1].UUID"},
        {R"({"schedules":[{"Id":1,"Name":"n","Schedule":""}]})", "schedules[0].Id"},
        {R"({"vantorix":3})", "vantorix"},
        {R"({"cameras":{}})", "cameras"},
        {R"({"schedules":"none"})", "schedules"},
        {R"([])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::importPayloadDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

} // namespace
