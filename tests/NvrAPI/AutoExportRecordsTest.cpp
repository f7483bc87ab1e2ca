/*
 * Checks the auto-export and cloud-archive records, which are decoded from JSON, compared, and
 * asked for the figures derived from them. Each decode test starts from one complete, valid JSON
 * object, then erases or overwrites single keys to show which fields are optional and which make
 * decoding throw `JsonDecodeError`. Timestamps arrive as Windows FILETIME ticks, which count 100
 * ns steps from 1601. The tests therefore pin where the 1970 epoch falls and what a tick value of
 * zero becomes. The equality tests show that text fields compare after Unicode normalization,
 * while every other field compares exactly.
 */
#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <vector>

using namespace nvr;
using platform::Date;
using platform::JsonDecodeError;

namespace {

// A full log entry that decodes without error. `startFt` is 116444736000000000 ticks, which is
// 11644473600 s, the 1601-to-1970 offset, so it lands on Unix 0. `endFt` is 10,000,000 ticks (one
// second) later.
boost::json::object logEntryJson() {
    return boost::json::parse(R"({"id":9,"channelId":3,"dayIndex":20000,"startFt":116444736000000000,
        "endFt":116444736010000000,"filePath":"/x/a.mp4","fileSizeBytes":1024,"status":0,"missingFileCount":0,
        "errorText":null,"createdAtFt":0,"sourceNvrUuid":"8A9C"})")
        .as_object();
}

// A full status that decodes without error. `dayStartFt` sits on the Unix epoch and `lastSampleFt`
// is zero ticks, so the two dates land on 1970 and 1601.
boost::json::object statusJson() {
    return boost::json::parse(R"({"isRunning":true,"channelId":2,"dayIndex":5,"dayStartFt":116444736000000000,
        "queueDepth":1,"filesDone":2,"filesTotal":4,"bytesWritten":100,"lastErrorText":"disk",
        "destRoot":"/Volumes/Export","lastSampleFt":0,"queuedOrRunningChannelIds":[2,3]})")
        .as_object();
}

} // namespace

// Codes 0 to 2 map both ways. For an out-of-range code such as 3 or -1, `exportStatus()` falls
// back to failed, but the raw conversion returns nullopt, so callers can still tell an unknown
// code apart.
TEST(AutoExportLogEntryTest, ExportStatusTreatsEveryUnknownCodeAsFailed) {
    struct Case {
        std::int64_t status;
        AutoExportFileStatus exportStatus;
        std::optional<AutoExportFileStatus> fromRaw;
    };
    const std::vector<Case> cases{
        {0, AutoExportFileStatus::succeeded, AutoExportFileStatus::succeeded},
        {1, AutoExportFileStatus::partial, AutoExportFileStatus::partial},
        {2, AutoExportFileStatus::failed, AutoExportFileStatus::failed},
        {3, AutoExportFileStatus::failed, std::nullopt},
        {-1, AutoExportFileStatus::failed, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        AutoExportLogEntry entry;
        entry.status = c.status;
        EXPECT_EQ(entry.exportStatus(), c.exportStatus);
        EXPECT_EQ(autoExportFileStatusFromRaw(c.status), c.fromRaw);
    }
}

// The JSON form accepts only a number from 0 to 2. A known value written as a string ("0") is
// rejected just like an unknown number.
TEST(AutoExportLogEntryTest, FileStatusJsonIsTheBareNumberAndRejectsOthers) {
    EXPECT_EQ(autoExportFileStatusFromJson(boost::json::value(2)), AutoExportFileStatus::failed);
    EXPECT_EQ(toJson(AutoExportFileStatus::partial), boost::json::value(1));
    EXPECT_THROW(autoExportFileStatusFromJson(boost::json::value(3)), JsonDecodeError);
    EXPECT_THROW(autoExportFileStatusFromJson(boost::json::value("0")), JsonDecodeError);
}

TEST(AutoExportLogEntryTest, DatesComeFromFiletimeTicks) {
    auto entry = autoExportLogEntryFromJson(logEntryJson());
    EXPECT_EQ(entry.startDate(), Date::fromUnix(0));
    EXPECT_EQ(entry.endDate(), Date::fromUnix(1));
    EXPECT_EQ(entry.createdAtDate(), Date::fromUnix(-11644473600.0)); // 1601-01-01
}

// Missing `filePath`, `errorText` and `sourceNvrUuid` decode as absent. Every other key must be
// present and of the right type.
TEST(AutoExportLogEntryTest, DecodesOptionalTextsAsAbsentAndRequiresTheRest) {
    auto json = logEntryJson();
    json.erase("filePath");
    json.erase("errorText");
    json.erase("sourceNvrUuid");
    const auto entry = autoExportLogEntryFromJson(json);
    EXPECT_FALSE(entry.filePath || entry.errorText || entry.sourceNvrUuid);
    EXPECT_EQ(entry.id, 9);
    EXPECT_EQ(entry.channelId, 3);

    struct Case {
        const char* what;
        const char* key;
        boost::json::value value; // null value: erase the key instead
        bool erase;
    };
    // 4294967296 is 2^32, one past the range of a 32-bit `channelId`. A number given as text, or
    // text given as a number, is not coerced.
    const std::vector<Case> failures{
        {"no createdAtFt", "createdAtFt", nullptr, true},
        {"null status", "status", nullptr, false},
        {"channelId outside 32 bits", "channelId", 4294967296, false},
        {"text size", "fileSizeBytes", "1024", false},
        {"numeric path", "filePath", 5, false},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.what);
        auto broken = logEntryJson();
        if (c.erase)
            broken.erase(c.key);
        else
            broken[c.key] = c.value;
        EXPECT_THROW(autoExportLogEntryFromJson(broken), JsonDecodeError);
    }
}

// The fraction is done/total, computed only when total > 0, and it is not clamped. For example, 5
// of 4 gives 1.25, while a total of 0 or -3 gives nullopt instead of dividing by it.
TEST(AutoExportStatusTest, ProgressFractionNeedsAPositiveTotal) {
    struct Case {
        std::int64_t done;
        std::int64_t total;
        std::optional<double> fraction;
    };
    const std::vector<Case> cases{{2, 4, 0.5}, {5, 4, 1.25}, {1, 0, std::nullopt}, {1, -3, std::nullopt}, {0, 1, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        AutoExportStatus status;
        status.filesDone = c.done;
        status.filesTotal = c.total;
        EXPECT_EQ(status.progressFraction(), c.fraction);
    }
}

// `lastErrorText` is the only key that may be missing. An empty id array is still valid, but a
// missing one is not.
TEST(AutoExportStatusTest, DecodesWithOnlyTheLastErrorOptional) {
    const auto status = autoExportStatusFromJson(statusJson());
    EXPECT_EQ(status.queuedOrRunningChannelIds, (std::vector<std::int32_t>{2, 3}));
    EXPECT_EQ(status.dayDate(), Date::fromUnix(0));
    EXPECT_EQ(status.lastSampleDate(), Date::fromUnix(-11644473600.0));

    auto noError = statusJson();
    noError.erase("lastErrorText");
    EXPECT_FALSE(autoExportStatusFromJson(noError).lastErrorText.has_value());
    auto emptyIds = statusJson();
    emptyIds["queuedOrRunningChannelIds"] = boost::json::array();
    EXPECT_TRUE(autoExportStatusFromJson(emptyIds).queuedOrRunningChannelIds.empty());

    for (const char* key : {"destRoot", "queuedOrRunningChannelIds", "isRunning"}) {
        SCOPED_TRACE(key);
        auto broken = statusJson();
        broken.erase(key);
        EXPECT_THROW(autoExportStatusFromJson(broken), JsonDecodeError);
    }
    // An id of 2^32 does not fit the `std::int32_t` elements, so the whole status fails to decode.
    auto wideId = statusJson();
    wideId["queuedOrRunningChannelIds"] = boost::json::array{1, 4294967296};
    EXPECT_THROW(autoExportStatusFromJson(wideId), JsonDecodeError);
}

// `missingFileCount` differing by one is enough to break equality. The path written with a
// combining accent equals the precomposed one, so texts compare in a canonical form. The channel
// ids compare in order, so {3, 2} differs from {2, 3}.
TEST(AutoExportRecordsTest, EqualityComparesEveryFieldWithCanonicalTexts) {
    const auto entry = autoExportLogEntryFromJson(logEntryJson());
    auto other = entry;
    EXPECT_EQ(entry, other);
    other.missingFileCount = 1;
    EXPECT_NE(entry, other);
    other = entry;
    other.filePath = "/x/a\u0301.mp4";
    auto composed = entry;
    composed.filePath = "/x/\u00e1.mp4";
    EXPECT_EQ(composed, other);

    const auto status = autoExportStatusFromJson(statusJson());
    auto otherStatus = status;
    EXPECT_EQ(status, otherStatus);
    otherStatus.queuedOrRunningChannelIds = {3, 2};
    EXPECT_NE(status, otherStatus);
}

// The segment's first date is later than its second. It is still built and compared as given, with
// no check on the order of the two dates.
TEST(CloudArchiveRecordsTest, EqualityCoversEveryFieldAndSpansAreNotChecked) {
    const CloudArchiveSegment segment{"seg/1", "UUID-1", Date(10), Date(5), 100};
    auto bigger = segment;
    bigger.sizeBytes = 101;
    EXPECT_NE(segment, bigger);
    EXPECT_EQ(segment, (CloudArchiveSegment{"seg/1", "UUID-1", Date(10), Date(5), 100}));

    // An empty thumbnail key is not the same as an absent one. The camera ID, like other texts,
    // compares in its canonical Unicode form.
    const CloudArchiveEvent event{"ev/1", "UUID-1", Date(1), Date(2), "person", std::nullopt};
    auto emptyThumb = event;
    emptyThumb.thumbnailKey = "";
    EXPECT_NE(event, emptyThumb);
    auto decomposed = event;
    decomposed.cameraID = "Cafe\u0301";
    auto composed = event;
    composed.cameraID = "Caf\u00e9";
    EXPECT_EQ(decomposed, composed);
}
