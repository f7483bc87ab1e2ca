#include "NvrNet/Wire/DiscoveredDevicesDTO.hpp"

#include "Platform/Text/Uuid.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvr::DiscoveredAddress;
using nvr::DiscoveredAddressDTO;
using wire_testing::decodeFailure;
using wire_testing::json;

nvr::DiscoveredNetworkDevices convertDevices(std::string_view body) {
    return nvr::discoveredDevicesResponseDTOFromJson(json(body)).toDomain();
}

TEST(DiscoveredDevicesDTOTest, EmptyReplyHasNoDevices) {
    const auto devices = convertDevices("{}");
    EXPECT_TRUE(devices.knownCameras.empty());
    EXPECT_TRUE(devices.unknownDevices.empty());
    // A null array and an empty array give no devices, the same as missing keys.
    EXPECT_TRUE(convertDevices(R"({"cameras":null,"unknown":[]})").knownCameras.empty());
}

TEST(DiscoveredDevicesDTOTest, CameraTakesNameAndFirstUsableAddress) {
    const auto devices = convertDevices(R"({"cameras":[{"DeviceType":"Axis.M","DeviceTypeFriendlyName":"Axis M",
        "values":{"Name":"Lobby","Model":"M"},"Address":[{"Address":"10.0.0.3","Port":"x"},{"Address":"cam.local","Port":"80"}]}],
        "unknown":[{"Address":[{"Address":"10.0.0.9","Port":"8080","Protocol":"https","friendlyAddress":"Printer"}]}]})");
    ASSERT_EQ(devices.knownCameras.size(), 1u);
    const auto& camera = devices.knownCameras[0];
    EXPECT_EQ(camera.name, "Lobby");
    EXPECT_EQ(camera.id, "cam.local");
    EXPECT_EQ(camera.deviceTypeId, "Axis.M");
    EXPECT_EQ(camera.deviceTypeFriendlyName, "Axis M");
    EXPECT_EQ(camera.addresses, (std::vector<DiscoveredAddress>{{"cam.local", "http", 80, "http://cam.local:80"}}));
    ASSERT_EQ(devices.unknownDevices.size(), 1u);
    // An unknown device without values gets an empty name and no device type.
    EXPECT_EQ(devices.unknownDevices[0].name, "");
    EXPECT_FALSE(devices.unknownDevices[0].deviceTypeId);
    EXPECT_EQ(devices.unknownDevices[0].addresses,
              (std::vector<DiscoveredAddress>{{"10.0.0.9", "https", 8080, "Printer"}}));
}

TEST(DiscoveredDevicesDTOTest, AddressRules) {
    struct Case {
        DiscoveredAddressDTO dto;
        std::optional<DiscoveredAddress> expected;
    };
    // Port parsing accepts a sign and leading zeros ("+080" is 80) and keeps values outside the
    // port range, such as -1 and 99999. A missing, empty, non-numeric or space-prefixed port, or a
    // missing host, gives no address. An empty host is kept. A given friendlyAddress, even an
    // empty one, replaces the built one.
    const std::vector<Case> cases{
        {{"h", std::nullopt, "+080", std::nullopt}, DiscoveredAddress{"h", "http", 80, "http://h:80"}},
        {{"", "rtsp", "554", std::nullopt}, DiscoveredAddress{"", "rtsp", 554, "rtsp://:554"}},
        {{"h", std::nullopt, "-1", std::nullopt}, DiscoveredAddress{"h", "http", -1, "http://h:-1"}},
        {{"h", std::nullopt, "99999", ""}, DiscoveredAddress{"h", "http", 99999, ""}},
        {{std::nullopt, std::nullopt, "80", std::nullopt}, std::nullopt},
        {{"h", std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{"h", std::nullopt, "", std::nullopt}, std::nullopt},
        {{"h", std::nullopt, "eighty", std::nullopt}, std::nullopt},
        {{"h", std::nullopt, " 80", std::nullopt}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dto.port.value_or("(absent)"));
        EXPECT_EQ(c.dto.toDomain(), c.expected);
    }
}

TEST(DiscoveredDevicesDTOTest, DeviceWithoutUsableAddressGetsAFreshRandomId) {
    // This entry has a host but no port, so no address survives and the id cannot come from one.
    const auto dto = nvr::discoveredCameraDTOFromJson(json(R"({"Address":[{"Address":"h"}]})"));
    const auto a = dto.toDomain();
    const auto b = dto.toDomain();
    EXPECT_TRUE(a.addresses.empty());
    ASSERT_TRUE(platform::Uuid::parse(a.id));
    EXPECT_EQ(platform::Uuid::parse(a.id)->string(), a.id); // upper-case form
    // Each conversion draws a new UUID, so the same DTO converted twice gets two different ids.
    EXPECT_NE(a.id, b.id);
}

TEST(DiscoveredDevicesDTOTest, DevicesAndAddressesKeepTheReplyOrder) {
    // Nothing is sorted: names b, a and the empty name stay in reply order, and so do the address
    // entries.
    const auto devices = convertDevices(R"({"unknown":[{"values":{"Name":"b"}},{"values":{"Name":"a"}},{"values":{}}],
        "cameras":[{"Address":[{"Address":"2","Port":"2"},{"Address":"1","Port":"1"}]}]})");
    ASSERT_EQ(devices.unknownDevices.size(), 3u);
    EXPECT_EQ(devices.unknownDevices[0].name, "b");
    EXPECT_EQ(devices.unknownDevices[1].name, "a");
    EXPECT_EQ(devices.unknownDevices[2].name, "");
    ASSERT_EQ(devices.knownCameras.at(0).addresses.size(), 2u);
    EXPECT_EQ(devices.knownCameras[0].addresses[1].address, "1");
}

TEST(DiscoveredDevicesDTOTest, WrongKindsFailTheWholeReply) {
    struct Case {
        std::string body;
        std::string path;
    };
    // A numeric Port fails rather than being converted, values must be an object of texts, and a
    // non-array cameras member fails at its own key.
    const std::vector<Case> cases{
        {R"({"cameras":[{"Address":[{"Address":"h","Port":80}]}]})", "cameras[0].Address[0].Port"},
        {R"({"unknown":[{},{"values":{"Name":1}}]})", "unknown[1].values.Name"},
        {R"({"unknown":[{"values":["Name"]}]})", "unknown[0].values"},
        {R"({"cameras":[{"DeviceType":true}]})", "cameras[0].DeviceType"},
        {R"({"cameras":{}})", "cameras"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(c.body, nvr::discoveredDevicesResponseDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

} // namespace
