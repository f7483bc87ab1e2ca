#include "NvrNet/Wire/SystemDTO.hpp"

#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using nvr::NVRAddress;
using nvr::NVRSystem;
using nvr::NVRUserRole;
using wire_testing::decodeFailure;
using wire_testing::json;

NVRSystem convertSystem(std::string_view body) {
    return nvr::systemDTOFromJson(json(body)).toDomain();
}

TEST(SystemDTOTest, EmptyObjectGivesTheDefaults) {
    NVRSystem expected;
    // With nothing given, these seven API flags default to 1, the others to 0, and the role to
    // admin.
    expected.mapAPI = expected.videoAPI = expected.remoteAccessAPI = expected.vantorixSignInAPI = 1;
    expected.usersAPI = expected.googleSignInAPI = expected.diskAPI = 1;
    expected.role = NVRUserRole::admin;
    EXPECT_EQ(convertSystem("{}"), expected);
    // An empty text and null both fall back to the defaults, just like a missing key.
    EXPECT_EQ(convertSystem(R"({"mapAPI":"","httpPort":null,"role":null})"), expected);
}

TEST(SystemDTOTest, IntegerTextsParseStrictlyWithPerFieldDefaults) {
    struct Case {
        std::string key;
        std::string text;
        std::int64_t NVRSystem::*field;
        std::int64_t expected;
    };
    // A leading sign and leading zeros are accepted. A decimal point, a leading space, a hex
    // prefix or a value too large for 64 bits gives the field's default: 0 for `version` and
    // `eventsAPI`, and 1 for `mapAPI` and `diskAPI`.
    const std::vector<Case> cases{
        {"version", "+7", &NVRSystem::version, 7},
        {"version", "-3", &NVRSystem::version, -3},
        {"version", "7.0", &NVRSystem::version, 0},
        {"version", " 7", &NVRSystem::version, 0},
        {"version", "007", &NVRSystem::version, 7},
        {"httpsPort", "8443", &NVRSystem::httpsPort, 8443},
        {"mapAPI", "", &NVRSystem::mapAPI, 1},
        {"mapAPI", "0", &NVRSystem::mapAPI, 0},
        {"diskAPI", "x", &NVRSystem::diskAPI, 1},
        {"eventsAPI", "2", &NVRSystem::eventsAPI, 2},
        {"eventsAPI", "0x1", &NVRSystem::eventsAPI, 0},
        {"autoExportAPI", "99999999999999999999", &NVRSystem::autoExportAPI, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.text);
        boost::json::object object{{c.key, c.text}};
        EXPECT_EQ(nvr::systemDTOFromJson(object).toDomain().*c.field, c.expected);
    }
}

TEST(SystemDTOTest, AddressLinesParseOrAreSkipped) {
    const auto system = convertSystem(
        R"({"addresses":"10.0.0.5:8080\n[fe80::1]:443\nbad\n   \n  10.0.0.6:80  \na:1:2\n[fe80::1]\na: 80\n:80\nh:-1"})");
    EXPECT_EQ(system.addresses,
              (std::vector<NVRAddress>{{"10.0.0.5", 8080}, {"fe80::1", 443}, {"10.0.0.6", 80}, {"", 80}, {"h", -1}}));
    // Tabs are trimmed too, and the port is not limited to the 16-bit range.
    EXPECT_EQ(nvr::nvrAddressFromLine("\t[::1]:99999\t"), (NVRAddress{"::1", 99999}));
    // Extra text after the closing bracket that does not form a single port makes the line
    // unparsable.
    EXPECT_EQ(nvr::nvrAddressFromLine("[a]:1]:2"), std::nullopt);
    EXPECT_EQ(nvr::nvrAddressFromLine("host:+80"), (NVRAddress{"host", 80}));
    EXPECT_TRUE(convertSystem(R"({"addresses":""})").addresses.empty());
}

TEST(SystemDTOTest, OnlyTheNumberOneMakesAViewer) {
    struct Case {
        std::optional<std::string> role;
        NVRUserRole expected;
    };
    // The role is read as an integer, so "01" and "+1" also give viewer. Every other value,
    // including text that does not parse and an absent role, gives admin.
    const std::vector<Case> cases{{"1", NVRUserRole::viewer},  {"01", NVRUserRole::viewer},
                                  {"+1", NVRUserRole::viewer}, {"0", NVRUserRole::admin},
                                  {"2", NVRUserRole::admin},   {"viewer", NVRUserRole::admin},
                                  {"", NVRUserRole::admin},    {std::nullopt, NVRUserRole::admin}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role.value_or("(absent)"));
        boost::json::object object;
        if (c.role)
            object["role"] = *c.role;
        EXPECT_EQ(nvr::systemDTOFromJson(object).toDomain().role, c.expected);
    }
}

TEST(SystemDTOTest, TextsPassUnchangedAndStorageServerUuidKeepsAbsence) {
    const auto system = convertSystem(R"({"name":" Office NVR ","os":"Linux","friendlyOs":"Debian","osVersion":"12",)"
                                      R"("cloudId":"c1","id":"abc","modelName":"M","friendlyVersion":"1.2",)"
                                      R"("storageServerUUID":""})");
    EXPECT_EQ(system.name, " Office NVR ");
    EXPECT_EQ(system.os, "Linux");
    EXPECT_EQ(system.friendlyOs, "Debian");
    EXPECT_EQ(system.osVersion, "12");
    EXPECT_EQ(system.cloudId, "c1");
    EXPECT_EQ(system.id, "abc");
    EXPECT_EQ(system.modelName, "M");
    EXPECT_EQ(system.friendlyVersion, "1.2");
    // `storageServerUUID` keeps an empty text as engaged and only becomes nullopt when the key is
    // missing; other texts, even with spaces, are copied unchanged.
    EXPECT_EQ(system.storageServerUUID, std::optional<std::string>(""));
    EXPECT_EQ(convertSystem("{}").storageServerUUID, std::nullopt);
}

TEST(SystemDTOTest, NonTextValuesFailTheWholeReply) {
    struct Case {
        std::string body;
        std::string path;
    };
    // A number, a boolean or an array in any member fails with a type mismatch at that key. A
    // non-object body fails at the empty root path.
    const std::vector<Case> cases{
        {R"({"httpPort":8080})", "httpPort"},      {R"({"cameras":3})", "cameras"},  {R"({"role":true})", "role"},
        {R"({"addresses":["a:1"]})", "addresses"}, {R"(["not","an","object"])", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::systemDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
        EXPECT_EQ(error->kind(), platform::JsonDecodeError::Kind::typeMismatch);
    }
}

} // namespace
