#include "NvrNet/Wire/StorageLocationDTO.hpp"
#include "NvrNet/Wire/StorageUsageDTO.hpp"

#include "NvrAPI/ScopedLocale.hpp"
#include "WireTesting.hpp"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>

#include <string>
#include <vector>

namespace {

using nvr::StorageLocation;
using nvr::StorageLocationDTO;
using nvr::StorageUsageDTO;
using wire_testing::decodeFailure;
using wire_testing::json;

// Builds a location with only name, address, capacity and available set, so each test can change
// just the member it checks.
StorageLocationDTO location(std::string capacity, std::string available = "10") {
    return StorageLocationDTO{std::nullopt,         "Disk",      "/Volumes/Disk", std::nullopt, std::move(capacity),
                              std::move(available), std::nullopt};
}

TEST(StorageLocationDTOTest, IsRecordingIsAnyNonZeroIntegerText) {
    struct Case {
        std::optional<std::string> text;
        bool recording;
    };
    // Any text that parses as an integer other than 0 means recording, including 2 and -1.
    // Non-integer texts and an absent value mean not recording, and none of them stops the
    // conversion.
    const std::vector<Case> cases{{std::nullopt, false}, {"1", true},  {"0", false}, {"true", false},
                                  {"2", true},           {"-1", true}, {"", false},  {"yes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        auto dto = location("100");
        dto.isRecording = c.text;
        ASSERT_TRUE(dto.toDomain());
        EXPECT_EQ(dto.toDomain()->isRecording, c.recording);
    }
}

TEST(StorageLocationDTOTest, IdIsOptionalIntegerText) {
    struct Case {
        std::optional<std::string> text;
        std::optional<std::int64_t> id;
    };
    // An id that does not parse becomes absent without failing the conversion; a leading `+` is
    // allowed.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"+7", 7}, {"0", 0}, {"-3", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(absent)"));
        auto dto = location("100");
        dto.id = c.text;
        EXPECT_EQ(dto.toDomain()->id, c.id);
    }
}

TEST(StorageLocationDTOTest, ByteCountsAreTruncatedFloatingPointTextsOrTheEntryIsDropped) {
    struct Case {
        std::string capacity;
        std::optional<std::int64_t> bytes;
    };
    // Byte counts are parsed as floating-point text covering the whole string, then truncated
    // toward zero, so 1.9 gives 1 and -0.5 gives 0. Surrounding spaces, inf, nan and values
    // outside the signed 64-bit range make the entry convert to nothing. 9.2233720368547758e18
    // rounds to 2^63, which is just out of range. 9.2233720368547748e18 is the largest double
    // below 2^63 and converts exactly.
    const std::vector<Case> cases{
        {"1.9", 1},
        {"-0.5", 0},
        {"1e3", 1000},
        {"500000000000", 500000000000},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {" 100", std::nullopt},
        {"100 ", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"1e30", std::nullopt},
        {"-1e19", std::nullopt},
        {"9.2233720368547758e18", std::nullopt},
        {"9.2233720368547748e18", 9223372036854774784},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        auto converted = location(c.capacity).toDomain();
        EXPECT_EQ(converted.has_value(), c.bytes.has_value());
        if (converted && c.bytes)
            EXPECT_EQ(converted->capacityBytes, *c.bytes);
        // The same rule holds for the free space.
        auto available = location("1", c.capacity).toDomain();
        EXPECT_EQ(available.has_value(), c.bytes.has_value());
    }
}

TEST(StorageLocationDTOTest, ListingDropsUnconvertibleEntriesAndKeepsOrder) {
    // Entry B decodes but its capacity "x" does not convert, so it is filtered out. The unknown
    // key `Extra` on C is ignored.
    const auto dtos = nvr::wire::arrayOf(
        json(R"([{"Id":"1","Name":"A","Address":"/a","Capacity":"10","Available":"5","UnavailableReason":""},
                 {"Name":"B","Address":"/b","Capacity":"x","Available":"5"},
                 {"Name":"C","Address":"/c","Capacity":"30","Available":"1","IsRecording":"1","Extra":3}])"),
        nvr::storageLocationDTOFromJson);
    std::vector<StorageLocation> kept;
    for (const auto& dto : dtos)
        if (auto l = dto.toDomain())
            kept.push_back(*l);
    ASSERT_EQ(kept.size(), 2u);
    // An empty `UnavailableReason` stays an empty string, while C, which lacks the key, gets
    // nullopt.
    EXPECT_EQ(kept[0], (StorageLocation{1, "A", "/a", false, 10, 5, std::string()}));
    EXPECT_EQ(kept[1], (StorageLocation{std::nullopt, "C", "/c", true, 30, 1, std::nullopt}));
    // Encoding leaves out what is absent, in the record's order.
    EXPECT_EQ(platform::serializeJson(toJson(dtos[1])),
              R"({"Name":"B","Address":"/b","Capacity":"x","Available":"5"})");
    // A decoded DTO written back and read again must compare equal.
    EXPECT_EQ(nvr::storageLocationDTOFromJson(toJson(dtos[0])), dtos[0]);
}

TEST(StorageLocationDTOTest, BadListingsFailWithThePathOfTheBadValue) {
    struct Case {
        std::string body;
        std::string path;
    };
    // `Name` is required, capacity must be text rather than a number, null is not accepted for
    // `Available`, and `IsRecording` must be text when present.
    const std::vector<Case> cases{
        {R"([{"Address":"/a","Capacity":"1","Available":"1"}])", "[0].Name"},
        {R"([{"Name":"A","Address":"/a","Capacity":100,"Available":"1"}])", "[0].Capacity"},
        {R"([{"Name":"A","Address":"/a","Capacity":"1","Available":null}])", "[0].Available"},
        {R"([{"Name":"A","Address":"/a","Capacity":"1","Available":"1","IsRecording":true}])", "[0].IsRecording"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto error = decodeFailure(
            c.body, [](const boost::json::value& j) { return nvr::wire::arrayOf(j, nvr::storageLocationDTOFromJson); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), c.path);
    }
}

// The fields in order are id, start, oldest, images, duration, bytes, total, bitrate and
// framerate; every value here converts under the default formatter.
StorageUsageDTO usage() {
    return {"5", "2024-05-01T10:00:00.000Z", "2024-04-01T10:00:00.500Z", "120", "3600", "1000", "5000", "1.5", "12"};
}

TEST(StorageUsageDTOTest, ConvertsEveryFieldWithTheCallersFormatter) {
    const nvr::InternetDateFormatter formatter;
    const auto converted = usage().toDomain(formatter);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->cameraId, 5);
    // The ".000Z" start compares equal to the same instant written without a fraction.
    EXPECT_EQ(converted->start, *platform::parseInternetDateTime("2024-05-01T10:00:00Z"));
    EXPECT_EQ(converted->oldest, *platform::parseInternetDateTime("2024-04-01T10:00:00.5Z"));
    EXPECT_EQ(converted->images, 120);
    EXPECT_EQ(converted->durationSeconds, 3600);
    EXPECT_EQ(converted->bytesAfterStart, 1000);
    EXPECT_EQ(converted->totalBytes, 5000);
    EXPECT_EQ(converted->averageBitrate, 1.5);
    EXPECT_EQ(converted->averageFramerate, 12.0);
}

TEST(StorageUsageDTOTest, AnyUnparsableTextYieldsNothing) {
    const nvr::InternetDateFormatter formatter;
    struct Case {
        // A pointer to a member lets each case corrupt exactly one field of an otherwise valid
        // record.
        std::string StorageUsageDTO::*field;
        std::string text;
    };
    const std::vector<Case> cases{
        {&StorageUsageDTO::id, "5x"},
        {&StorageUsageDTO::start, "2024-05-01T10:00:00Z"}, // the formatter wants fractional seconds
        {&StorageUsageDTO::oldest, "yesterday"},
        {&StorageUsageDTO::images, "12.0"},
        {&StorageUsageDTO::duration, ""},
        {&StorageUsageDTO::bytes, " 1"},
        {&StorageUsageDTO::total, "99999999999999999999"},
        {&StorageUsageDTO::bitrate, "fast"},
        {&StorageUsageDTO::framerate, "12 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto dto = usage();
        dto.*c.field = c.text;
        EXPECT_FALSE(dto.toDomain(formatter));
    }
    // A formatter without fractional seconds reads what the default one rejects.
    auto dto = usage();
    dto.start = "2024-05-01T10:00:00Z";
    dto.oldest = "2024-04-01T10:00:00Z";
    EXPECT_TRUE(dto.toDomain(nvr::InternetDateFormatter(platform::FractionalSeconds::without)));
}

TEST(StorageUsageDTOTest, EveryKeyIsARequiredString) {
    // Encoding writes all nine keys, and decoding them gives back an equal DTO.
    const auto full = toJson(usage()).as_object();
    EXPECT_EQ(full.size(), 9u);
    EXPECT_EQ(nvr::storageUsageDTOFromJson(full), usage());
    for (const auto& member : full) {
        const std::string key = member.key();
        SCOPED_TRACE(key);
        auto missing = full;
        missing.erase(key);
        // Removing any one key fails with that key as the path, and a number in place of any
        // string also fails.
        auto error = decodeFailure(platform::serializeJson(missing), nvr::storageUsageDTOFromJson);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->path(), key);
        auto number = full;
        number[key] = 1;
        EXPECT_TRUE(decodeFailure(platform::serializeJson(number), nvr::storageUsageDTOFromJson));
    }
}

TEST(StorageDTOTest, FloatingPointTextsIgnoreTheProcessLocale) {
    // The German locale uses a comma as the decimal separator. The conversions must still read
    // "1.9" and "2.25" and must reject the comma forms.
    nvrapi_testing::ScopedLocale locale("de_DE");
    if (!locale.active())
        GTEST_SKIP() << "the de_DE locale could not be compiled here";
    EXPECT_EQ(location("1.9").toDomain()->capacityBytes, 1);
    EXPECT_FALSE(location("1,9").toDomain());
    auto dto = usage();
    dto.bitrate = "2.25";
    EXPECT_EQ(dto.toDomain(nvr::InternetDateFormatter())->averageBitrate, 2.25);
    dto.bitrate = "2,25";
    EXPECT_FALSE(dto.toDomain(nvr::InternetDateFormatter()));
}

} // namespace
