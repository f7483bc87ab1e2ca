/*
 * Tests JSON decoding and display texts of CameraSummary, decoding of AvailableVolume,
 * SeenCamera's member order, and the upload-time ordering used to sort summaries. Decoding goes
 * from JSON text through platform::parseJson into the nvr decoders, and their failures surface as
 * JsonDecodeError with a key path and a kind. expectDisplayTexts holds the shared display
 * expectations and runs once normally and once under a German locale, so the texts are checked
 * against a comma decimal separator too.
 */
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/SeenCamera.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using nvr::AvailableVolume;
using nvr::CameraSummary;
using platform::Date;
using platform::JsonDecodeError;

// One valid summary in which every key is required; the failure test derives its bad inputs from
// it, one key at a time.
constexpr std::string_view kSummary = R"({"cameraUUID":"C-1","segmentCount":12,"eventCount":3,
    "totalStoredBytes":1610612736,"oldestMs":1700000000000,"newestMs":1700097200000,"lastUploadAt":0})";

TEST(CameraSummaryTest, DecodesEveryRequiredKey) {
    auto summary = nvr::cameraSummaryFromJson(platform::parseJson(kSummary));
    EXPECT_EQ(summary, (CameraSummary{"C-1", 12, 3, 1610612736, 1700000000000, 1700097200000, 0}));
    EXPECT_EQ(summary.id(), "C-1");
}

// For each key in turn, removing it or setting it to null must fail. Giving it the wrong JSON type
// (a number for the UUID, a string for the counters) must fail with typeMismatch and a path equal
// to that key, so each error names the offending field.
TEST(CameraSummaryTest, MissingNullOrMistypedKeysFail) {
    auto full = platform::parseJson(kSummary).as_object();
    for (const auto& entry : full) {
        const std::string key(entry.key());
        SCOPED_TRACE(key);
        auto missing = full;
        missing.erase(key);
        EXPECT_THROW(nvr::cameraSummaryFromJson(missing), JsonDecodeError);
        auto null = full;
        null[key] = nullptr;
        EXPECT_THROW(nvr::cameraSummaryFromJson(null), JsonDecodeError);
        auto mistyped = full;
        mistyped[key] = key == "cameraUUID" ? boost::json::value(5) : boost::json::value("5");
        try {
            nvr::cameraSummaryFromJson(mistyped);
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.path(), key);
            EXPECT_EQ(e.kind(), JsonDecodeError::Kind::typeMismatch);
        }
    }
}

// Builds a summary with id C and zero events, varying only the fields the display texts read.
CameraSummary summaryWith(std::int64_t segments, std::int64_t oldestMs, std::int64_t newestMs,
                          std::int64_t lastUploadAt = 0, std::int64_t stored = 0) {
    return CameraSummary{"C", segments, 0, stored, oldestMs, newestMs, lastUploadAt};
}

// Retention is newestMs minus oldestMs, shown in at most two units: 26 hours gives 1 day, 2 hours,
// and 49.5 hours gives 2 days, 1 hour with the minutes dropped. Equal times give Today. The
// placeholder appears when there are no segments, when oldestMs is zero, or when newest is before
// oldest.
void expectDisplayTexts() {
    constexpr std::int64_t t0 = 1'700'000'000'000;
    constexpr std::int64_t hour = 3'600'000;
    struct Case {
        const char* name;
        CameraSummary summary;
        std::string retention;
    };
    const std::vector<Case> cases{
        {"a day and two hours", summaryWith(5, t0, t0 + 26 * hour), "1 day, 2 hours of footage"},
        {"same moment", summaryWith(5, t0, t0), "Today"},
        {"no segments whatever the times", summaryWith(0, t0, t0 + 26 * hour), "\xE2\x80\x94"},
        {"no oldest", summaryWith(5, 0, t0), "\xE2\x80\x94"},
        {"reversed", summaryWith(5, t0, t0 - 1), "\xE2\x80\x94"},
        {"three units shown as two", summaryWith(5, t0, t0 + 49 * hour + 30 * 60'000), "2 days, 1 hour of footage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.summary.formattedRetention(), c.retention);
    }
    // Sizes use binary units with one decimal: 1610612736 bytes is 1.5 × 1024³, shown as 1.5 GB,
    // and 2000000 bytes is about 1.91 × 1024², shown as 1.9 MB. Zero bytes reads Zero KB.
    EXPECT_EQ(summaryWith(1, 1, 1, 0, 1610612736).formattedTotalStored(), "1.5 GB stored");
    EXPECT_EQ(summaryWith(1, 1, 1, 0, 0).formattedTotalStored(), "Zero KB stored");
    EXPECT_EQ(summaryWith(1, 1, 1, 0, 2'000'000).formattedTotalStored(), "1.9 MB stored");

    // lastUploadAt is in milliseconds and now in seconds, so t0 equals now. Zero or a negative
    // upload time shows the placeholder; otherwise the gap is told in whole units, such as 2 hours
    // ago.
    const auto now = Date::fromUnix(1'700'000'000);
    EXPECT_EQ(summaryWith(1, 1, 1, 0).formattedLastUpload(now), "\xE2\x80\x94");
    EXPECT_EQ(summaryWith(1, 1, 1, -1).formattedLastUpload(now), "\xE2\x80\x94");
    EXPECT_EQ(summaryWith(1, 1, 1, t0 - 2 * hour).formattedLastUpload(now), "2 hours ago");
    EXPECT_EQ(summaryWith(1, 1, 1, t0 - 24 * hour).formattedLastUpload(now), "1 day ago");
}

TEST(CameraSummaryTest, DisplayTexts) {
    expectDisplayTexts();
}

// The assertion confirms that the decimal point really is a comma before the shared expectations
// run, so a pass cannot come from a locale that failed to apply.
TEST(CameraSummaryTest, DisplayTextsIgnoreTheProcessLocale) {
    nvrapi_testing::ScopedLocale german("de_DE");
    if (!german.active()) {
        GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
    }
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the German locale must really be in force";
    expectDisplayTexts();
}

// Without a reference time, formattedLastUpload reads the current clock. The upload is placed
// three hours before an earlier clock read, so the delay between the two reads only lengthens the
// gap, which still reads 3 hours.
TEST(CameraSummaryTest, LastUploadWithoutReferenceUsesTheCurrentTime) {
    auto summary =
        summaryWith(1, 1, 1, static_cast<std::int64_t>(Date::now().timeIntervalSince1970() * 1000) - 3'600'000 * 3);
    EXPECT_EQ(summary.formattedLastUpload(), "3 hours ago");
}

// storageDiskID is optional, and both absent and null decode to no value, but a number there
// fails. A missing mountPath, a capacity of -1e300 that cannot become an integer, and a top-level
// array fail as well.
TEST(AvailableVolumeTest, DecodesWithOptionalDiskId) {
    struct Case {
        const char* name;
        const char* json;
        AvailableVolume expected;
    };
    const std::vector<Case> cases{
        {"with disk id",
         R"({"mountPath":"/Volumes/A","label":"A","capacityBytes":10,"freeBytes":5,"storageDiskID":"d1"})",
         {"/Volumes/A", "A", 10, 5, "d1"}},
        {"without",
         R"({"mountPath":"/Volumes/B","label":"B","capacityBytes":10,"freeBytes":5})",
         {"/Volumes/B", "B", 10, 5, std::nullopt}},
        {"null disk id",
         R"({"mountPath":"/","label":"","capacityBytes":0,"freeBytes":0,"storageDiskID":null})",
         {"/", "", 0, 0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nvr::availableVolumeFromJson(platform::parseJson(c.json)), c.expected);
    }
    for (auto bad : {R"({"label":"A","capacityBytes":10,"freeBytes":5})",
                     R"({"mountPath":"/","label":"A","capacityBytes":10,"freeBytes":5,"storageDiskID":7})",
                     R"({"mountPath":"/","label":"A","capacityBytes":-1e300,"freeBytes":5})", "[]"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(nvr::availableVolumeFromJson(platform::parseJson(bad)), JsonDecodeError);
    }
}

// SeenCamera is an aggregate whose braces set cameraUUID, firstSeenMs and lastSeenMs in that
// order.
TEST(SeenCameraTest, MemberwiseInFieldOrder) {
    nvr::SeenCamera camera{"uuid", 1, std::nullopt};
    EXPECT_EQ(camera.cameraUUID, "uuid");
    EXPECT_EQ(camera.firstSeenMs, 1);
    EXPECT_EQ(camera.lastSeenMs, std::nullopt);
}

// The comparator orders by lastUploadAt, newest first, except that exactly zero sinks below
// everything, even negatives (-1 comes before 0). Equal values are never before each other, so
// stable_sort keeps the two zero entries, 0 and 3, in input order: times 0, 3, 9, 0 sort to 2, 1,
// 0, 3.
TEST(CameraSummaryTest, ByLastUploadDescSinkingZerosPutsRecentFirstAndNeverUploadedLast) {
    struct Case {
        std::int64_t a, b;
        bool before;
    };
    const Case cases[] = {{5, 0, true},  {7, 5, true},  {0, 5, false}, {0, 0, false},
                          {5, 5, false}, {5, 7, false}, {-1, 0, true}, {1, -1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        nvr::CameraSummary a, b;
        a.lastUploadAt = c.a;
        b.lastUploadAt = c.b;
        EXPECT_EQ(nvr::CameraSummary::byLastUploadDescSinkingZeros(a, b), c.before);
    }
    std::vector<nvr::CameraSummary> list(4);
    const std::int64_t times[] = {0, 3, 9, 0};
    for (int i = 0; i < 4; ++i) {
        list[i].cameraUUID = std::to_string(i);
        list[i].lastUploadAt = times[i];
    }
    std::stable_sort(list.begin(), list.end(), nvr::CameraSummary::byLastUploadDescSinkingZeros);
    std::vector<std::string> order;
    for (const auto& s : list)
        order.push_back(s.cameraUUID);
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "0", "3"}));
}

} // namespace
