/*
 * Tests decoding DiskInfo from JSON and its display texts. A payload with "id" is read strictly in
 * the daemon shape. There, missing or mistyped required keys and wrongly typed optional keys fail
 * with a JsonDecodeError naming the key. A payload with "Id" instead is read leniently in the
 * older shape, where unreadable values fall back to defaults. The display tests cover used bytes,
 * the usage, free and stored texts and retention. They run once normally and once under a German
 * process locale.
 */
#include "NvrAPI/DiskInfo.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using nvr::DiskInfo;
using platform::JsonDecodeError;

DiskInfo decode(std::string_view text) {
    return nvr::diskInfoFromJson(platform::parseJson(text));
}

// The seven keys the daemon shape requires; tests add optional keys as needed.
constexpr std::string_view kDaemonRequired =
    R"({"id":"d1","label":"Archive","mountPath":"/Volumes/Archive","capacityBytes":1000,"freeBytes":250,)"
    R"("isEnabled":true,"isAvailable":false})";

TEST(DiskInfoTest, DaemonShapeWithOnlyRequiredKeysLeavesOptionalsAbsent) {
    auto disk = decode(kDaemonRequired);
    EXPECT_EQ(disk, (DiskInfo{"d1", "Archive", "/Volumes/Archive", 1000, 250, true, false}));
    // With only the required keys, each optional figure and the unavailable reason stay absent
    // rather than becoming 0 or empty text.
    EXPECT_FALSE(disk.segmentCount || disk.eventCount || disk.bytesStored || disk.oldestSegmentMs ||
                 disk.newestSegmentMs || disk.unavailableReason);
}

TEST(DiskInfoTest, DaemonShapeReadsEveryOptionalKeyAndNullAsAbsent) {
    // The unknown somethingNew key must be skipped without error.
    auto disk = decode(R"({"id":"d2","label":"L","mountPath":"/m","capacityBytes":10,"freeBytes":1,"isEnabled":false,
        "isAvailable":true,"segmentCount":3,"eventCount":4,"bytesStored":5,"oldestSegmentMs":6,"newestSegmentMs":7,
        "unavailableReason":"unplugged","somethingNew":[1]})");
    EXPECT_EQ(disk.segmentCount, 3);
    EXPECT_EQ(disk.eventCount, 4);
    EXPECT_EQ(disk.bytesStored, 5);
    EXPECT_EQ(disk.oldestSegmentMs, 6);
    EXPECT_EQ(disk.newestSegmentMs, 7);
    EXPECT_EQ(disk.unavailableReason, "unplugged");
    // An explicit null for an optional key counts as absent, not as an error.
    auto nulls = decode(R"({"id":"d2","label":"L","mountPath":"/m","capacityBytes":10,"freeBytes":1,"isEnabled":false,
        "isAvailable":true,"segmentCount":null,"unavailableReason":null})");
    EXPECT_FALSE(nulls.segmentCount);
    EXPECT_FALSE(nulls.unavailableReason);
}

TEST(DiskInfoTest, OlderShapeIsReadLeniently) {
    struct Case {
        const char* name;
        const char* json;
        DiskInfo expected;
    };
    // The older shape maps Id, Name, Address, Capacity, Available and IsRecording onto the first
    // six fields, and isAvailable is true in every case here. Numbers may be JSON numbers or
    // texts. A text must be a whole signed 64-bit integer: "12abc", " 12", "" and 2^63 give 0,
    // while "+5" and "-12" are read. IsRecording is true for 2, "1" or "True", and false for "0",
    // "yes" or null. A numeric Id becomes its decimal text.
    const std::vector<Case> cases{
        {"numbers and texts mixed",
         R"({"Id":7,"Name":"Disk","Address":"D:\\","Capacity":"1000","Available":250,"IsRecording":"True"})",
         {"7", "Disk", "D:\\", 1000, 250, true, true}},
        {"garbage capacity, plus sign",
         R"({"Id":"x","Capacity":"12abc","Available":"+5","IsRecording":"yes"})",
         {"x", "", "", 0, 5, false, true}},
        {"number 2 records", R"({"Id":"x","IsRecording":2})", {"x", "", "", 0, 0, true, true}},
        {"text 1 records", R"({"Id":"x","IsRecording":"1"})", {"x", "", "", 0, 0, true, true}},
        {"text 0 does not", R"({"Id":"x","IsRecording":"0"})", {"x", "", "", 0, 0, false, true}},
        {"null and wrong kinds give defaults",
         R"({"Id":null,"Name":true,"Address":[1],"Capacity":{},"Available":null,"IsRecording":null})",
         {"", "", "", 0, 0, false, true}},
        {"empty and out-of-range texts give 0",
         R"({"Id":"x","Capacity":"","Available":"9223372036854775808"})",
         {"x", "", "", 0, 0, false, true}},
        {"blank inside a number gives 0",
         R"({"Id":"x","Capacity":" 12","Available":"-12"})",
         {"x", "", "", 0, -12, false, true}},
        {"lower-case daemon keys are ignored",
         R"({"Id":"x","label":"ignored","isAvailable":false})",
         {"x", "", "", 0, 0, false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto disk = decode(c.json);
        EXPECT_EQ(disk, c.expected);
        // The older shape supplies none of the optional figures, so they stay absent in each case.
        EXPECT_FALSE(disk.segmentCount || disk.bytesStored || disk.newestSegmentMs || disk.unavailableReason);
    }
}

TEST(DiskInfoTest, BadPayloadsFailWithTheirDecodeError) {
    struct Case {
        const char* name;
        const char* json;
        JsonDecodeError::Kind kind;
        std::string path;
    };
    // The daemon shape does not coerce. A text capacity, a fraction, a number above INT64_MAX and
    // 1 for a boolean all fail. A number id is a type mismatch, while a null id is valueNotFound.
    // With neither id key the path names Id. A value that is not an object fails at the empty root
    // path.
    const std::vector<Case> cases{
        // "id" decides the shape: no fallback to the older keys that are also there.
        {"id without label",
         R"({"id":"a","Id":"a","mountPath":"/m","capacityBytes":1,"freeBytes":1,"isEnabled":true,"isAvailable":true})",
         JsonDecodeError::Kind::keyNotFound, "label"},
        {"null id", R"({"id":null,"Id":"a"})", JsonDecodeError::Kind::valueNotFound, "id"},
        {"number id",
         R"({"id":5,"label":"l","mountPath":"/m","capacityBytes":1,"freeBytes":1,"isEnabled":true,"isAvailable":true})",
         JsonDecodeError::Kind::typeMismatch, "id"},
        {"capacity as text",
         R"({"id":"a","label":"l","mountPath":"/m","capacityBytes":"1","freeBytes":1,"isEnabled":true,"isAvailable":true})",
         JsonDecodeError::Kind::typeMismatch, "capacityBytes"},
        {"capacity beyond 64 bits",
         R"({"id":"a","label":"l","mountPath":"/m","capacityBytes":18446744073709551615,"freeBytes":1,"isEnabled":true,"isAvailable":true})",
         JsonDecodeError::Kind::dataCorrupted, "capacityBytes"},
        {"fractional free bytes",
         R"({"id":"a","label":"l","mountPath":"/m","capacityBytes":1,"freeBytes":1.5,"isEnabled":true,"isAvailable":true})",
         JsonDecodeError::Kind::dataCorrupted, "freeBytes"},
        {"enabled as 1",
         R"({"id":"a","label":"l","mountPath":"/m","capacityBytes":1,"freeBytes":1,"isEnabled":1,"isAvailable":true})",
         JsonDecodeError::Kind::typeMismatch, "isEnabled"},
        {"optional of the wrong kind",
         R"({"id":"a","label":"l","mountPath":"/m","capacityBytes":1,"freeBytes":1,"isEnabled":true,"isAvailable":true,"bytesStored":"5"})",
         JsonDecodeError::Kind::typeMismatch, "bytesStored"},
        {"neither id nor Id", R"({"name":"disk"})", JsonDecodeError::Kind::keyNotFound, "Id"},
        {"not an object", R"(["id"])", JsonDecodeError::Kind::typeMismatch, ""},
        {"a bare text", R"("disk")", JsonDecodeError::Kind::typeMismatch, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decode(c.json);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
}

TEST(DiskInfoTest, MissingBothIdsSaysWhichShapesWereTried) {
    try {
        decode(R"({"name":"disk"})");
        FAIL() << "decoded";
    } catch (const JsonDecodeError& e) {
        // The description, not just the kind and path, is fixed here because it tells a reader
        // that both shapes were tried.
        EXPECT_EQ(e.description(), "DiskInfo payload matches neither the daemon's shape nor the older NVR admin shape");
    }
}

// Sets only the two fields that usedBytes and the usage and free texts read.
DiskInfo diskWith(std::int64_t capacity, std::int64_t free) {
    DiskInfo disk;
    disk.capacityBytes = capacity;
    disk.freeBytes = free;
    return disk;
}

TEST(DiskInfoTest, UsedBytesNeverGoesBelowZeroNorWraps) {
    // usedBytes is capacity minus free, clamped at 0 below and at INT64_MAX above. For example,
    // 1000−250 gives 750, 100−150 gives 0, INT64_MAX−(−10) stays INT64_MAX, and INT64_MIN−10 gives
    // 0.
    EXPECT_EQ(diskWith(1000, 250).usedBytes(), 750);
    EXPECT_EQ(diskWith(100, 150).usedBytes(), 0);
    EXPECT_EQ(diskWith(100, 100).usedBytes(), 0);
    EXPECT_EQ(diskWith(INT64_MAX, -10).usedBytes(), INT64_MAX);
    EXPECT_EQ(diskWith(INT64_MIN, 10).usedBytes(), 0);
}

constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
constexpr std::int64_t kTiB = 1024 * kGiB;
// Durations in milliseconds, matching the millisecond segment fields; kT0 is a positive start time
// for the retention cases.
constexpr std::int64_t kDay = 86'400'000;
constexpr std::int64_t kHour = 3'600'000;
constexpr std::int64_t kT0 = 1'700'000'000'000;

void expectDisplayTexts() {
    // Usage prints the used part, then the capacity. Free above capacity makes the used part 0,
    // which prints "Zero KB", while a 100-byte capacity stays in bytes.
    EXPECT_EQ(diskWith(100, 150).formattedUsage(), "Zero KB / 100 bytes");
    EXPECT_EQ(diskWith(4 * kTiB, 4 * kTiB - 3 * kGiB / 2).formattedUsage(), "1.5 GB / 4 TB");
    EXPECT_EQ(diskWith(4 * kTiB, 2 * kTiB).formattedFree(), "2 TB free");
    // The disk formatter stops at TB; the stored-bytes text goes on to PB.
    EXPECT_EQ(diskWith(4096 * kTiB, 2048 * kTiB).formattedFree(), "2,048 TB free");
    // A default DiskInfo has no bytesStored, so it has no stored text.
    DiskInfo stored;
    EXPECT_EQ(stored.formattedBytesStored(), std::nullopt);
    stored.bytesStored = 2048 * kTiB;
    // 2048 TiB reads as 2 PB here, whereas formattedFree printed the same amount as "2,048 TB";
    // 1023 bytes stays in bytes, with a grouping comma.
    EXPECT_EQ(stored.formattedBytesStored(), "2 PB stored");
    stored.bytesStored = 1023;
    EXPECT_EQ(stored.formattedBytesStored(), "1,023 bytes stored");

    struct Case {
        const char* name;
        std::optional<std::int64_t> oldest;
        std::optional<std::int64_t> newest;
        std::optional<std::string> text;
    };
    // Retention is newest minus oldest, shown as whole days and hours and rounded down, so 3 days
    // 4 hours 59,999 ms prints "3 days, 4 hours". A whole day drops the hours, equal times print
    // "Today", and under an hour prints "0 hours". The text is absent when either time is missing,
    // oldest is 0 or negative, or newest comes before oldest.
    const std::vector<Case> cases{
        {"three days four hours", kT0, kT0 + 3 * kDay + 4 * kHour + 59'999, "3 days, 4 hours of footage"},
        {"one day", kT0, kT0 + kDay, "1 day of footage"},
        {"equal times", kT0, kT0, "Today"},
        {"under an hour", kT0, kT0 + 1000, "0 hours of footage"},
        {"newest before oldest", kT0, kT0 - 1, std::nullopt},
        {"oldest 0", 0, kT0, std::nullopt},
        {"oldest negative", -5, kT0, std::nullopt},
        {"no newest", kT0, std::nullopt, std::nullopt},
        {"no oldest", std::nullopt, kT0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiskInfo disk;
        disk.oldestSegmentMs = c.oldest;
        disk.newestSegmentMs = c.newest;
        EXPECT_EQ(disk.formattedRetention(), c.text);
    }
}

TEST(DiskInfoTest, DisplayTexts) {
    expectDisplayTexts();
}

TEST(DiskInfoTest, DisplayTextsIgnoreTheProcessLocale) {
    // Runs the same table under a German locale, whose decimal separator is a comma, to show that
    // texts such as "1.5 GB" keep a point.
    nvrapi_testing::ScopedLocale german("de_DE");
    if (!german.active()) {
        GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
    }
    // Checks that the locale switch really happened, so a pass shows the texts ignore it.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale must really be in force";
    expectDisplayTexts();
}

} // namespace
