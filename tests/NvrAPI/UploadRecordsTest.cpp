/*
 * Tests the upload records. It covers the status and error codes of UploadLogEntry and its
 * millisecond times. It checks that UploadLogResponse needs both entries and a summary. It also
 * covers the order in which UploadQueueState derives its status, and its age and countdown
 * relative to a given moment. kEntry is the JSON entry the decoding tests start from. The queue
 * helper builds states for the precedence table. The time tests pass now in explicitly, so results
 * do not depend on the clock.
 */
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace nvr;
using platform::Date;
using platform::JsonDecodeError;

namespace {

// Times here are Unix milliseconds. attemptedAt 1500 is 1.5 s, and 1000 to 3500 gives a 2.5 s
// segment. Status 2 is inProgress. completedAt and errorDetail are null.
const char* kEntry = R"({"id":1,"channelId":4,"startMs":1000,"endMs":3500,"sizeBytes":2048,"attemptedAt":1500,
    "completedAt":null,"status":2,"httpStatus":200,"errorCode":0,"errorDetail":null})";

// The arguments fill connectionState, queueDepth, currentUploadBytes, authError and diskFullError,
// in that order.
UploadQueueState queue(std::int64_t connection, std::int64_t depth, std::int64_t bytes, bool auth, bool diskFull) {
    UploadQueueState q;
    q.connectionState = connection;
    q.queueDepth = depth;
    q.currentUploadBytes = bytes;
    q.authError = auth;
    q.diskFullError = diskFull;
    return q;
}

} // namespace

TEST(UploadLogEntryTest, StatusFlagsAndNamedCodes) {
    struct Case {
        std::int64_t status;
        std::optional<UploadStatus> named;
        bool success, failed, pending, retry;
    };
    // Codes 0 to 3 name success, failed, inProgress and pendingRetry, and each flag is true only
    // for its own code. Any other value, such as 7 or -1, leaves every flag false and uploadStatus
    // absent.
    const std::vector<Case> cases{
        {0, UploadStatus::success, true, false, false, false},
        {1, UploadStatus::failed, false, true, false, false},
        {2, UploadStatus::inProgress, false, false, true, false},
        {3, UploadStatus::pendingRetry, false, false, false, true},
        {7, std::nullopt, false, false, false, false},
        {-1, std::nullopt, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        UploadLogEntry e;
        e.status = c.status;
        EXPECT_EQ(e.uploadStatus(), c.named);
        EXPECT_EQ(e.isSuccess(), c.success);
        EXPECT_EQ(e.isFailed(), c.failed);
        EXPECT_EQ(e.isPending(), c.pending);
        EXPECT_EQ(e.isPendingRetry(), c.retry);
    }
    UploadLogEntry e;
    e.errorCode = 13;
    // Error code 13 names spillWriteFailed, while 14 and -1 have no name and 0 is none.
    EXPECT_EQ(e.error(), UploadError::spillWriteFailed);
    e.errorCode = 14;
    EXPECT_FALSE(e.error().has_value());
    e.errorCode = -1;
    EXPECT_FALSE(e.error().has_value());
    EXPECT_EQ(uploadErrorFromRaw(0), UploadError::none);
}

TEST(UploadLogEntryTest, DatesAndDurationsKeepMilliseconds) {
    const auto e = uploadLogEntryFromJson(boost::json::parse(kEntry));
    EXPECT_EQ(e.attemptedDate(), Date::fromUnix(1.5));
    EXPECT_DOUBLE_EQ(e.segmentDurationSecs(), 2.5);
    auto backwards = e;
    backwards.endMs = 500;
    // A segment that ends before it starts gives a negative duration: (500 - 1000) / 1000 = -0.5
    // s.
    EXPECT_DOUBLE_EQ(backwards.segmentDurationSecs(), -0.5);
    auto extreme = e;
    extreme.startMs = std::numeric_limits<std::int64_t>::min();
    extreme.endMs = std::numeric_limits<std::int64_t>::max();
    // The span from INT64_MIN to INT64_MAX is about 1.8e19 ms, or 1.8e16 s. A plain 64-bit
    // subtraction would wrap over that span.
    EXPECT_GT(extreme.segmentDurationSecs(), 1.8e16); // computed, not overflowed into a negative number
}

TEST(UploadLogEntryTest, DecodingKeepsUnknownCodesAndRejectsWrongTypes) {
    auto json = boost::json::parse(kEntry).as_object();
    // Unknown status and error codes are kept as raw integers rather than rejected.
    json["status"] = 9;
    json["errorCode"] = 99;
    const auto e = uploadLogEntryFromJson(json);
    EXPECT_EQ(e.status, 9);
    EXPECT_FALSE(e.completedAt.has_value());
    EXPECT_EQ(e.httpStatus, 200);

    struct Case {
        const char* key;
        boost::json::value value;
    };
    // A fractional size, a channelId of 2^32 (outside 32 bits), a status given as text, a numeric
    // errorDetail and a null attemptedAt each throw. So attemptedAt must be non-null, even though
    // completedAt and errorDetail may be null.
    const std::vector<Case> failures{
        {"sizeBytes", 2.5}, {"channelId", 4294967296}, {"status", "2"}, {"errorDetail", 4}, {"attemptedAt", nullptr}};
    for (const auto& c : failures) {
        SCOPED_TRACE(c.key);
        auto broken = boost::json::parse(kEntry).as_object();
        broken[c.key] = c.value;
        EXPECT_THROW(uploadLogEntryFromJson(broken), JsonDecodeError);
    }
}

TEST(UploadLogResponseTest, NeedsBothEntriesAndSummary) {
    const auto summary = R"({"totalAttempts":3,"successCount":1,"failedCount":1,"inProgressCount":1,
        "totalBytesUploaded":99})";
    const auto response =
        uploadLogResponseFromJson(boost::json::parse(std::string(R"({"entries":[],"summary":)") + summary + "}"));
    EXPECT_TRUE(response.entries.empty());
    EXPECT_EQ(response.summary.totalAttempts, 3);
    // lastSuccessfulAt is not in the summary JSON, so it decodes as absent.
    EXPECT_FALSE(response.summary.lastSuccessfulAt.has_value());

    const auto withEntry = uploadLogResponseFromJson(
        boost::json::parse(std::string(R"({"entries":[)") + kEntry + R"(],"summary":)" + summary + "}"));
    ASSERT_EQ(withEntry.entries.size(), 1u);
    EXPECT_EQ(withEntry.entries[0].channelId, 4);

    EXPECT_THROW(uploadLogResponseFromJson(boost::json::parse(std::string(R"({"entries":[)") + kEntry + "]}")),
                 JsonDecodeError);
    EXPECT_THROW(uploadLogResponseFromJson(boost::json::parse(std::string(R"({"summary":)") + summary + "}")),
                 JsonDecodeError);
}

TEST(UploadQueueStateTest, DerivedStatusFollowsItsPrecedence) {
    struct Case {
        const char* what;
        UploadQueueState state;
        UploadQueueState::Status status;
    };
    // The order of precedence is diskFull, then authError, then serverOffline, then uploading,
    // then allSynced. connectionState 3 and -1 count as offline and 0 as connected. Work counts
    // only when queueDepth or currentUploadBytes is positive, so negative counts mean all synced.
    const std::vector<Case> cases{
        {"disk full outranks all", queue(3, 5, 5, true, true), UploadQueueState::Status::diskFull},
        {"auth outranks offline", queue(3, 5, 5, true, false), UploadQueueState::Status::authError},
        {"offline", queue(3, 0, 0, false, false), UploadQueueState::Status::serverOffline},
        {"offline outranks pending work", queue(-1, 5, 0, false, false), UploadQueueState::Status::serverOffline},
        {"bytes in flight", queue(0, 0, 5, false, false), UploadQueueState::Status::uploading},
        {"queued items", queue(0, 1, 0, false, false), UploadQueueState::Status::uploading},
        {"nothing to do", queue(0, 0, 0, false, false), UploadQueueState::Status::allSynced},
        {"negative counts are no work", queue(0, -1, -1, false, false), UploadQueueState::Status::allSynced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.state.derivedStatus(), c.status);
    }
}

TEST(UploadQueueStateTest, AgeAndCountdownAgainstAGivenNow) {
    const Date now = Date::fromUnix(1'700'000'000);
    // nowMs is the same moment as now, in milliseconds, so the cases can be written as offsets
    // from it.
    const std::int64_t nowMs = 1'700'000'000'000;
    struct Case {
        const char* what;
        std::optional<std::int64_t> oldest;
        std::optional<std::int64_t> retry;
        std::optional<double> age;
        std::optional<double> countdown;
    };
    // Zero and negative timestamps count as absent. Age is now minus oldest, in seconds: 60000 ms
    // earlier gives 60.0, and a future timestamp gives a negative age. The countdown is given only
    // when the retry is strictly after now: 30000 ms ahead gives 30.0, while a retry exactly at
    // now or in the past gives none.
    const std::vector<Case> cases{
        {"absent", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"zero", 0, 0, std::nullopt, std::nullopt},
        {"negative", -5, -5, std::nullopt, std::nullopt},
        {"a minute old, retry in 30 s", nowMs - 60'000, nowMs + 30'000, 60.0, 30.0},
        {"pending in the future, retry passed", nowMs + 2'000, nowMs - 1'000, -2.0, std::nullopt},
        {"retry exactly now", nowMs, nowMs, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UploadQueueState q;
        q.oldestPendingMs = c.oldest;
        q.nextRetryMs = c.retry;
        auto age = q.oldestPendingAge(now);
        auto countdown = q.retryCountdown(now);
        ASSERT_EQ(age.has_value(), c.age.has_value());
        if (age)
            EXPECT_NEAR(*age, *c.age, 1e-6);
        ASSERT_EQ(countdown.has_value(), c.countdown.has_value());
        if (countdown)
            EXPECT_NEAR(*countdown, *c.countdown, 1e-6);
    }
}

TEST(UploadQueueStateTest, DecodesOptionalMembersAsAbsent) {
    const char* base = R"({"connectionState":0,"queueDepth":2,"currentUploadBytes":0,"authError":false,
        "diskFullError":false)";
    const auto q = uploadQueueStateFromJson(boost::json::parse(std::string(base) + "}"));
    EXPECT_FALSE(q.connectionErrorReason || q.oldestPendingMs || q.nextRetryMs);
    EXPECT_EQ(q.queueDepth, 2);
    const auto withNull =
        uploadQueueStateFromJson(boost::json::parse(std::string(base) + R"(,"connectionErrorReason":null})"));
    EXPECT_FALSE(withNull.connectionErrorReason.has_value());
    const auto withReason =
        uploadQueueStateFromJson(boost::json::parse(std::string(base) + R"(,"connectionErrorReason":"refused"})"));
    EXPECT_EQ(withReason.connectionErrorReason, "refused");
    EXPECT_THROW(uploadQueueStateFromJson(boost::json::parse(R"({"connectionState":0})")), JsonDecodeError);
    auto textDepth = boost::json::parse(std::string(base) + "}").as_object();
    textDepth["queueDepth"] = "2";
    EXPECT_THROW(uploadQueueStateFromJson(textDepth), JsonDecodeError);
}
