/*
 * Tests decoding DaemonStatus from JSON text and the figures derived from its disk list. An empty
 * or all-null object must decode to an all-absent status. Disks may come in the daemon shape or
 * the older capitalised shape. A bad document fails as a whole, with the JSON path of the fault.
 * The figure tests build statuses directly with disk and statusWith. They check used bytes,
 * retention, the latest segment date and the one-line summary; the summary is also run under a
 * German process locale.
 */
#include "NvrAPI/DaemonStatus.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using nvr::DaemonStatus;
using nvr::DiskInfo;
using platform::JsonDecodeError;

// Parses before decoding, so a document that is not JSON at all also reaches the tests, as the
// truncated document in the bad-documents test expects.
DaemonStatus decode(std::string_view text) {
    return nvr::daemonStatusFromJson(platform::parseJson(text));
}

// Binary units: 1 GiB is 1,073,741,824 bytes and 1 TiB is 1024 GiB, matching the "GB" and "TB" in
// the summary texts.
constexpr std::int64_t kGiB = 1024LL * 1024 * 1024;
constexpr std::int64_t kTiB = 1024 * kGiB;

TEST(DaemonStatusTest, EmptyOrNullDocumentHasEveryFieldAndFigureAbsent) {
    // The second document nulls every known key and adds an unknown one. Both documents must equal
    // a default DaemonStatus, and every derived figure must then be absent.
    for (auto text : {"{}", R"({"version":null,"status":null,"disks":null,"totalStoredBytes":null,
                               "cameraCount":null,"userCount":null,"unknown":5})"}) {
        SCOPED_TRACE(text);
        auto status = decode(text);
        EXPECT_EQ(status, DaemonStatus{});
        EXPECT_FALSE(status.diskCount());
        EXPECT_FALSE(status.totalBytes());
        EXPECT_FALSE(status.usedBytes());
        EXPECT_FALSE(status.retentionDays());
        EXPECT_FALSE(status.latestSegmentDate());
        EXPECT_FALSE(status.formattedSummary());
    }
}

TEST(DaemonStatusTest, FullDocumentWithBothDiskShapes) {
    auto status = decode(R"({"version":"2.1.0","status":"running","totalStoredBytes":42,"cameraCount":3,"userCount":2,
        "disks":[{"id":"a","label":"A","mountPath":"/a","capacityBytes":100,"freeBytes":40,"isEnabled":true,
                  "isAvailable":true,"bytesStored":60},
                 {"Id":9,"Name":"Old","Address":"E:","Capacity":"200","Available":"50","IsRecording":"1"}]})");
    EXPECT_EQ(status.version, "2.1.0");
    EXPECT_EQ(status.status, "running");
    EXPECT_EQ(status.totalStoredBytes, 42);
    EXPECT_EQ(status.cameraCount, 3);
    EXPECT_EQ(status.userCount, 2);
    ASSERT_TRUE(status.disks);
    ASSERT_EQ(status.disks->size(), 2u);
    EXPECT_EQ((*status.disks)[0].bytesStored, 60);
    EXPECT_EQ((*status.disks)[1], (DiskInfo{"9", "Old", "E:", 200, 50, true, true}));
    EXPECT_EQ(status.diskCount(), 2);
    // totalBytes sums the capacities: 100 from the first disk plus 200 from the second gives 300.
    EXPECT_EQ(status.totalBytes(), 300);
}

TEST(DaemonStatusTest, BadDocumentsFailWholeWithThePathOfTheFault) {
    struct Case {
        const char* name;
        const char* json;
        JsonDecodeError::Kind kind;
        std::string path;
    };
    // Paths use dots for keys and [n] for list positions, and a fault at the root has an empty
    // path. 2^63, one past INT64_MAX, counts as corrupted data, not a type mismatch. The first
    // disk, {"Id":"ok"}, decodes leniently, while the second fails on its missing mountPath. A
    // disk with neither id key is reported at the older key Id.
    const std::vector<Case> cases{
        {"count as text", R"({"cameraCount":"3"})", JsonDecodeError::Kind::typeMismatch, "cameraCount"},
        {"version as number", R"({"version":2})", JsonDecodeError::Kind::typeMismatch, "version"},
        {"disks as object", R"({"disks":{}})", JsonDecodeError::Kind::typeMismatch, "disks"},
        {"bytes beyond 64 bits", R"({"totalStoredBytes":9223372036854775808})", JsonDecodeError::Kind::dataCorrupted,
         "totalStoredBytes"},
        {"bad second disk", R"({"disks":[{"Id":"ok"},{"id":"x","label":"l"}]})", JsonDecodeError::Kind::keyNotFound,
         "disks[1].mountPath"},
        {"disk of neither shape", R"({"disks":[{"name":"x"}]})", JsonDecodeError::Kind::keyNotFound, "disks[0].Id"},
        {"disk that is a number", R"({"disks":[1]})", JsonDecodeError::Kind::typeMismatch, "disks[0]"},
        {"top level list", R"([])", JsonDecodeError::Kind::typeMismatch, ""},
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
    // An unterminated document fails while parsing, before any decoding, and still raises
    // JsonDecodeError.
    EXPECT_THROW(decode(R"({"disks":[)"), JsonDecodeError);
}

// Sets only the id, the capacity and the three optional figures the derived-figure tests read;
// every other field keeps its DiskInfo default.
DiskInfo disk(std::int64_t capacity, std::optional<std::int64_t> stored = std::nullopt,
              std::optional<std::int64_t> oldestMs = std::nullopt,
              std::optional<std::int64_t> newestMs = std::nullopt) {
    DiskInfo d;
    d.id = "d";
    d.capacityBytes = capacity;
    d.bytesStored = stored;
    d.oldestSegmentMs = oldestMs;
    d.newestSegmentMs = newestMs;
    return d;
}

DaemonStatus statusWith(std::optional<std::int64_t> totalStored, std::optional<std::vector<DiskInfo>> disks) {
    DaemonStatus status;
    status.totalStoredBytes = totalStored;
    status.disks = std::move(disks);
    return status;
}

TEST(DaemonStatusTest, UsedBytesPrefersThePositiveTotalThenTheDiskSum) {
    struct Case {
        const char* name;
        DaemonStatus status;
        std::optional<std::int64_t> used;
    };
    // A positive total wins outright. A total of 0, or no total, falls to the sum of bytesStored,
    // where disks with no value add nothing. A negative total is kept both with no disks and with
    // a sum of 0 or -10. No total together with a missing or empty disk list gives no figure. The
    // sum stops at INT64_MAX instead of overflowing.
    const std::vector<Case> cases{
        {"total 0, disks store 100 and 50", statusWith(0, {{disk(1, 100), disk(1, 50)}}), 150},
        {"total 0, no disk reports", statusWith(0, {{disk(1), disk(1)}}), 0},
        {"total 7 wins", statusWith(7, {{disk(1, 100)}}), 7},
        {"no total, disk sum", statusWith(std::nullopt, {{disk(1, 100), disk(1)}}), 100},
        {"no total, no disks", statusWith(std::nullopt, std::nullopt), std::nullopt},
        {"negative total without disks", statusWith(-3, std::nullopt), -3},
        {"negative total, zero sum", statusWith(-3, {{disk(1, 0)}}), -3},
        {"negative total, negative sum", statusWith(-3, {{disk(1, 10), disk(1, -20)}}), -3},
        {"no total, empty disk list", statusWith(std::nullopt, std::vector<DiskInfo>{}), std::nullopt},
        {"sum saturates", statusWith(0, {{disk(1, INT64_MAX), disk(1, INT64_MAX)}}), INT64_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.usedBytes(), c.used);
    }
}

TEST(DaemonStatusTest, RetentionAndLatestSegmentOverAllDisks) {
    // t0 is a Unix time in milliseconds and day is one day in milliseconds, matching the
    // millisecond segment fields of DiskInfo.
    constexpr std::int64_t t0 = 1'700'000'000'000;
    constexpr std::int64_t day = 86'400'000;
    struct Case {
        const char* name;
        std::optional<std::vector<DiskInfo>> disks;
        std::optional<double> days;
        std::optional<double> latestUnixSeconds;
    };
    // Retention is the largest newest minus the smallest nonzero oldest, in days; for example,
    // oldest t0 and newest t0+2·day give 2.0. The latest date is the largest newest, divided by
    // 1000 into Unix seconds. Retention is absent when either side is missing or newest comes
    // before oldest. A newest of 0 gives no date, while 1 ms gives 0.001 s. Fractions are kept
    // unrounded.
    const std::vector<Case> cases{
        {"no disks", std::nullopt, std::nullopt, std::nullopt},
        {"empty list", std::vector<DiskInfo>{}, std::nullopt, std::nullopt},
        {"one disk, 1.5 days", {{disk(1, {}, t0, t0 + day + day / 2)}}, 1.5, (t0 + day + day / 2) / 1000.0},
        {"min of oldest, max of newest",
         {{disk(1, {}, t0 + day, t0 + 2 * day), disk(1, {}, t0, t0 + day)}},
         2.0,
         (t0 + 2 * day) / 1000.0},
        // A disk that never recorded reports 0: no oldest value from it, but its newest still counts.
        {"oldest 0 is skipped, its newest counts",
         {{disk(1, {}, 0, t0 + 3 * day), disk(1, {}, t0, t0 + day)}},
         3.0,
         (t0 + 3 * day) / 1000.0},
        {"only oldest values", {{disk(1, {}, t0, std::nullopt)}}, std::nullopt, std::nullopt},
        {"only newest values", {{disk(1, {}, std::nullopt, t0)}}, std::nullopt, t0 / 1000.0},
        {"newest before oldest", {{disk(1, {}, t0, t0 - 1)}}, std::nullopt, (t0 - 1) / 1000.0},
        {"newest 0", {{disk(1, {}, std::nullopt, 0)}}, std::nullopt, std::nullopt},
        {"newest 1 ms", {{disk(1, {}, std::nullopt, 1)}}, std::nullopt, 0.001},
        {"not rounded", {{disk(1, {}, t0, t0 + 1)}}, 1.0 / 86'400'000.0, (t0 + 1) / 1000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto status = statusWith(std::nullopt, c.disks);
        EXPECT_EQ(status.retentionDays(), c.days);
        auto latest = status.latestSegmentDate();
        ASSERT_EQ(latest.has_value(), c.latestUnixSeconds.has_value());
        if (latest) {
            // Both sides go through Date, so the test compares the same seconds conversion rather
            // than raw doubles.
            EXPECT_EQ(latest->timeIntervalSince1970(),
                      platform::Date::fromUnix(*c.latestUnixSeconds).timeIntervalSince1970());
        }
    }
}

// Both the plain test and the German-locale test run this one table.
void expectSummaries() {
    struct Case {
        const char* name;
        DaemonStatus status;
        std::optional<std::string> text;
    };
    // The summary is the disk count with "disk" or "disks", a separator, then either the capacity
    // alone or "used X / Y" when used bytes are positive. Negative used bytes show the capacity
    // only. With no disk list there is no summary, but an empty list still gives "0 disks" and
    // "Zero KB". For example, 3·GiB/2 prints "1.5 GB", a disk sum of 1023+1 bytes prints "1 KB",
    // and 2048 TiB stays "2,048 TB".
    const std::vector<Case> cases{
        {"no disks", statusWith(5, std::nullopt), std::nullopt},
        {"empty list", statusWith(std::nullopt, std::vector<DiskInfo>{}), "0 disks \xC2\xB7 Zero KB"},
        {"one disk, nothing used", statusWith(0, {{disk(4 * kTiB)}}), "1 disk \xC2\xB7 4 TB"},
        {"one disk, used", statusWith(3 * kGiB / 2, {{disk(4 * kTiB)}}), "1 disk \xC2\xB7 used 1.5 GB / 4 TB"},
        {"two disks, used from disk sum", statusWith(0, {{disk(kTiB, 1023), disk(kTiB, 1)}}),
         "2 disks \xC2\xB7 used 1 KB / 2 TB"},
        {"negative used counts as none", statusWith(-5, {{disk(1024)}}), "1 disk \xC2\xB7 1 KB"},
        {"capacity beyond TB stays in TB", statusWith(0, {{disk(2048 * kTiB)}}), "1 disk \xC2\xB7 2,048 TB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.status.formattedSummary(), c.text);
    }
}

TEST(DaemonStatusTest, FormattedSummary) {
    expectSummaries();
}

TEST(DaemonStatusTest, FormattedSummaryIgnoresTheProcessLocale) {
    // Switches the process locale to German for this test's scope; if that locale cannot be made
    // active, the test is skipped rather than failed.
    nvrapi_testing::ScopedLocale german("de_DE");
    if (!german.active()) {
        GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
    }
    // The comma decimal point proves the switch took effect, so a pass shows the summaries ignore
    // the locale rather than that it never changed.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale must really be in force";
    expectSummaries();
}

} // namespace
