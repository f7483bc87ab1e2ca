#include "NvrNet/Wire/UserDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "Platform/Json/JsonText.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::NVRCameraAccess;
using nvr::NVRUser;
using nvr::NVRUserRole;
using nvr::UserDTO;
using nvr::GlobalID::pack;
using wire_testing::decodeFailure;
using wire_testing::json;

// Decodes one record and converts it with recorder number 2 by default, which is why the expected
// ids are built with pack(2, n).
NVRUser convertUser(std::string_view body, std::int32_t nvrId = 2) {
    return nvr::userDTOFromJson(json(body)).toDomain(nvrId);
}

TEST(UserDTOTest, ViewerWithChildrenSkipsUnparsableCameraNumbers) {
    // The children "q" and "" do not parse as numbers and are dropped, while 3 and 5 keep their
    // order. The Password member is ignored on reading, so the domain password stays empty.
    const auto user = convertUser(
        R"({"Id":"7","Name":"ann","Role":"1","Password":"pw","children":[{"Id":"3"},{"Id":"q"},{"Id":""},{"Id":"5"}]})");
    EXPECT_EQ(user.id, pack(2, 7));
    EXPECT_EQ(user.username, "ann");
    EXPECT_EQ(user.password, "");
    EXPECT_EQ(user.role, NVRUserRole::viewer);
    EXPECT_EQ(user.cameraAccess, NVRCameraAccess::specific({pack(2, 3), pack(2, 5)}));
}

TEST(UserDTOTest, CameraAccessFromTheChildList) {
    struct Case {
        std::string children;
        NVRCameraAccess access;
    };
    // Only the exact text "0" selects all cameras, even next to other ids. "00" parses to 0 but
    // stays a specific camera, an empty, null or missing list grants no camera, and "-1" is kept
    // as a negative camera number.
    const std::vector<Case> cases{
        {R"(,"children":[{"Id":"4"},{"Id":"0"}])", NVRCameraAccess::all()},
        {R"(,"children":[{"Id":"0"}])", NVRCameraAccess::all()},
        {R"(,"children":[{"Id":"00"}])", NVRCameraAccess::specific({pack(2, 0)})},
        {R"(,"children":[])", NVRCameraAccess::specific({})},
        {R"(,"children":null)", NVRCameraAccess::specific({})},
        {"", NVRCameraAccess::specific({})},
        {R"(,"children":[{"Id":"-1"}])", NVRCameraAccess::specific({pack(2, -1)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.children);
        EXPECT_EQ(convertUser(R"({"Name":"u","Role":"1")" + c.children + "}").cameraAccess, c.access);
    }
}

TEST(UserDTOTest, RoleAndIdTexts) {
    struct Case {
        std::string members;
        NVRUserRole role;
        std::int32_t number;
    };
    // Any spelling that parses to 1 ("+1", "001") means viewer, and everything else, including
    // "2", words and empty text, falls back to admin. An Id that does not parse, is missing, or
    // exceeds int32 (2147483648 is one past the maximum) becomes 0.
    const std::vector<Case> cases{
        {R"("Role":"0","Id":"3")", NVRUserRole::admin, 3},
        {R"("Role":"2")", NVRUserRole::admin, 0},
        {R"("Role":"viewer")", NVRUserRole::admin, 0},
        {R"("Role":"")", NVRUserRole::admin, 0},
        {R"("Id":"x")", NVRUserRole::admin, 0},
        {R"("Role":"+1","Id":"+9")", NVRUserRole::viewer, 9},
        {R"("Role":"001","Id":"2147483648")", NVRUserRole::viewer, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const auto user = convertUser(R"({"Name":"u",)" + c.members + "}");
        EXPECT_EQ(user.role, c.role);
        EXPECT_EQ(user.id, pack(2, c.number));
    }
}

TEST(UserDTOTest, BadListsFailWithThePathOfTheBadValue) {
    struct Case {
        std::string body;
        std::string path;
    };
    // Each body holds a wrong JSON kind or lacks the required Name somewhere in a list. The path
    // names that spot, so a numeric Id in the second element gives "[1].Id" and a nested child
    // gives "[0].children[0].Id".
    const std::vector<Case> cases{
        {R"([{"Name":"a"},{"Id":7,"Name":"b"}])", "[1].Id"},
        {R"([{"Id":"7"}])", "[0].Name"},
        {R"([{"Name":"a","children":[{"Id":3}]}])", "[0].children[0].Id"},
        {R"([{"Name":"a","Role":1}])", "[0].Role"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // decodeFailure sends the body down the reply decoding path and returns the
        // JsonDecodeError wrapped in the NVRError, or nullopt on success, so ASSERT_TRUE guards
        // the dereference below.
        auto error = decodeFailure(
            c.body, [](const boost::json::value& j) { return nvr::wire::arrayOf(j, nvr::userDTOFromJson); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

TEST(UserDTOTest, EncodingForEachRoleAndAccess) {
    struct Case {
        NVRUser user;
        std::string json;
    };
    // Id is left out for user number 0 (a new user), and Password is left out when it is empty. An
    // admin is always written with children [{"Id":"0"}] whatever its access list, as is a viewer
    // with all cameras. Negative numbers keep their sign.
    const std::vector<Case> cases{
        {{pack(2, 0), "new", "pw", NVRUserRole::viewer, NVRCameraAccess::specific({pack(2, 3), pack(2, 9)})},
         R"({"Name":"new","Password":"pw","Role":"1","children":[{"Id":"3"},{"Id":"9"}]})"},
        {{pack(2, 4), "boss", "", NVRUserRole::admin, NVRCameraAccess::specific({pack(2, 3)})},
         R"({"Id":"4","Name":"boss","Role":"0","children":[{"Id":"0"}]})"},
        {{pack(2, 5), "v", "", NVRUserRole::viewer, NVRCameraAccess::all()},
         R"({"Id":"5","Name":"v","Role":"1","children":[{"Id":"0"}]})"},
        {{pack(2, 6), "v", "", NVRUserRole::viewer, NVRCameraAccess::specific({})},
         R"({"Id":"6","Name":"v","Role":"1","children":[]})"},
        {{pack(2, -2), "neg", "", NVRUserRole::viewer, NVRCameraAccess::specific({pack(2, -7)})},
         R"({"Id":"-2","Name":"neg","Role":"1","children":[{"Id":"-7"}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(platform::serializeJson(toJson(UserDTO::from(c.user))), c.json);
    }
}

TEST(UserDTOTest, ViewerSurvivesTheRoundTripExceptItsPassword) {
    const NVRUser viewer{pack(2, 8), "kim", "secret", NVRUserRole::viewer,
                         NVRCameraAccess::specific({pack(2, 1), pack(2, 6)})};
    // Encoding and then decoding with the same recorder number 2 restores the id, name, role and
    // camera list. Only the password is lost, because reading ignores it.
    const auto back = nvr::userDTOFromJson(toJson(UserDTO::from(viewer))).toDomain(2);
    NVRUser expected = viewer;
    expected.password = "";
    EXPECT_EQ(back, expected);
}

} // namespace
