/*
 * Checks the free functions around the camera option enums: raw integer values and their inverse
 * lookups, the booleans derived from DaemonUploadMode, building that mode from two booleans,
 * titles and display names, and JSON encoding and decoding. Each test writes its expectations as a
 * table and loops over it, using SCOPED_TRACE so a failure names the row that broke. The raw
 * values checked here are the same integers the database row tests expect in the rtspDriverRaw and
 * ftpUploadRaw columns.
 */
#include "NvrAPI/CameraOptions.hpp"
#include "NvrAPI/RTSPDriver.hpp"
#include "Platform/Json/JsonDecodeError.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

using namespace nvr;
using platform::JsonDecodeError;

// Ties each raw value to its position in the all* array, so reordering the arrays or the enum
// cases changes the stored numbers.
TEST(CameraOptionsTest, RawValuesAreDeclarationPositionsAndOutOfRangeNumbersGiveNoCase) {
    for (std::size_t i = 0; i < allFtpUploadModes.size(); ++i)
        EXPECT_EQ(rawValue(allFtpUploadModes[i]), static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < allDaemonUploadModes.size(); ++i)
        EXPECT_EQ(rawValue(allDaemonUploadModes[i]), static_cast<std::int64_t>(i));

    // Each case holds a result already computed when the vector is built, so the loop below only
    // compares it and labels it.
    struct Case {
        const char* what;
        bool expected;
        bool actual;
    };
    // Comparing an optional with an enum is true only if the optional holds that value, so each
    // true row also shows the lookup succeeded. The largest valid raw value sits next to the first
    // invalid one: FtpUploadMode accepts 0 to 2 and rejects 3, and DaemonUploadMode accepts 0 to 4
    // and rejects 5. Negative numbers, down to INT64_MIN, give no case.
    const std::vector<Case> cases{
        {"FtpUploadMode 2", true, ftpUploadModeFromRaw(2) == FtpUploadMode::eventsAndContinuous},
        {"FtpUploadMode 3", false, ftpUploadModeFromRaw(3).has_value()},
        {"DaemonUploadMode 4", true, daemonUploadModeFromRaw(4) == DaemonUploadMode::eventsOnlyLocal},
        {"DaemonUploadMode 5", false, daemonUploadModeFromRaw(5).has_value()},
        {"DaemonUploadMode -1", false, daemonUploadModeFromRaw(-1).has_value()},
        {"DaemonUploadMode INT64_MIN", false,
         daemonUploadModeFromRaw(std::numeric_limits<std::int64_t>::min()).has_value()},
        {"CloudflareArchiveMode 2", true, cloudflareArchiveModeFromRaw(2) == CloudflareArchiveMode::continuous},
        {"CloudflareArchiveMode 3", false, cloudflareArchiveModeFromRaw(3).has_value()},
        {"AutoExportMode 1", true, autoExportModeFromRaw(1) == AutoExportMode::timelapse},
        {"AutoExportMode 2", false, autoExportModeFromRaw(2).has_value()},
        {"AutoExportBackfillMode 2", true, autoExportBackfillModeFromRaw(2) == AutoExportBackfillMode::oldestPossible},
        {"AutoExportBackfillMode 3", false, autoExportBackfillModeFromRaw(3).has_value()},
        {"RTSPDriver 2", true, rtspDriverFromRaw(2) == RTSPDriver::vantorix},
        {"RTSPDriver 3", false, rtspDriverFromRaw(3).has_value()},
        {"RTSPDriver -1", false, rtspDriverFromRaw(-1).has_value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.actual, c.expected);
    }
}

// Together with the first test, this fixes the raw numbers: localOnly is 0 and eventsOnlyLocal is
// 4.
TEST(CameraOptionsTest, AllDaemonUploadModesAreInDeclarationOrder) {
    const std::vector<DaemonUploadMode> expected{DaemonUploadMode::localOnly, DaemonUploadMode::storageServerOnly,
                                                 DaemonUploadMode::dualWrite, DaemonUploadMode::eventsOnlyRemote,
                                                 DaemonUploadMode::eventsOnlyLocal};
    EXPECT_EQ(std::vector<DaemonUploadMode>(allDaemonUploadModes.begin(), allDaemonUploadModes.end()), expected);
}

TEST(CameraOptionsTest, FtpUploadTitlesAreTheSystemTexts) {
    EXPECT_EQ(title(FtpUploadMode::disabled), "Do not upload video");
    EXPECT_EQ(title(FtpUploadMode::eventsOnly), "Upload Events only");
    EXPECT_EQ(title(FtpUploadMode::eventsAndContinuous), "Upload Events and Continuous Video");
}

// Both events-only modes upload to the storage server, and eventsOnlyLocal is the only mode for
// which all three answers are true.
TEST(CameraOptionsTest, DaemonUploadModeBooleansFollowTheTable) {
    struct Row {
        DaemonUploadMode mode;
        bool local, upload, eventsOnly;
    };
    const Row table[]{
        {DaemonUploadMode::localOnly, true, false, false},
        {DaemonUploadMode::storageServerOnly, false, true, false},
        {DaemonUploadMode::dualWrite, true, true, false},
        {DaemonUploadMode::eventsOnlyRemote, false, true, true},
        {DaemonUploadMode::eventsOnlyLocal, true, true, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(rawValue(row.mode));
        EXPECT_EQ(recordsLocally(row.mode), row.local);
        EXPECT_EQ(uploadsToStorageServer(row.mode), row.upload);
        EXPECT_EQ(isEventsOnly(row.mode), row.eventsOnly);
    }
}

// makeDaemonUploadMode maps (false, false) to localOnly rather than to a mode that does nothing.
// Two booleans can never yield an events-only mode, so every result records locally, uploads, or
// both.
TEST(CameraOptionsTest, BooleanInitialiserNeverBuildsEventsOnlyOrNeitherMode) {
    struct Row {
        bool local, upload;
        DaemonUploadMode expected;
    };
    const Row table[]{
        {false, false, DaemonUploadMode::localOnly},
        {true, false, DaemonUploadMode::localOnly},
        {true, true, DaemonUploadMode::dualWrite},
        {false, true, DaemonUploadMode::storageServerOnly},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.local << "/" << row.upload);
        auto mode = makeDaemonUploadMode(row.local, row.upload);
        EXPECT_EQ(mode, row.expected);
        EXPECT_FALSE(isEventsOnly(mode));
        EXPECT_TRUE(recordsLocally(mode) || uploadsToStorageServer(mode));
    }
}

TEST(CameraOptionsTest, CloudflareIsEnabledForEveryCaseButOff) {
    EXPECT_FALSE(isEnabled(CloudflareArchiveMode::off));
    EXPECT_TRUE(isEnabled(CloudflareArchiveMode::eventsOnly));
    EXPECT_TRUE(isEnabled(CloudflareArchiveMode::continuous));
}

// The encoding is the raw integer alone, not a name or an object. Decoding separates two failures:
// a number with no case is dataCorrupted, while a JSON value of the wrong type, such as the string
// "1", is typeMismatch.
TEST(CameraOptionsTest, JsonIsTheBareRawValueAndUnknownNumbersFailAsCorruptedData) {
    EXPECT_EQ(toJson(FtpUploadMode::eventsAndContinuous), boost::json::value(2));
    EXPECT_EQ(toJson(RTSPDriver::vantorix), boost::json::value(2));
    EXPECT_EQ(toJson(AutoExportBackfillMode::explicitDate), boost::json::value(1));
    EXPECT_EQ(ftpUploadModeFromJson(boost::json::value(2)), FtpUploadMode::eventsAndContinuous);
    EXPECT_EQ(daemonUploadModeFromJson(boost::json::value(3)), DaemonUploadMode::eventsOnlyRemote);
    EXPECT_EQ(rtspDriverFromJson(boost::json::value(1)), RTSPDriver::ffmpeg);

    // Each decode is wrapped in a function so it can run inside the try below; reaching
    // ADD_FAILURE means the bad input was accepted.
    struct Bad {
        const char* what;
        std::function<void()> decode;
        JsonDecodeError::Kind kind;
    };
    const std::vector<Bad> bad{
        {"FtpUploadMode 3", [] { ftpUploadModeFromJson(boost::json::value(3)); }, JsonDecodeError::Kind::dataCorrupted},
        {"RTSPDriver 3", [] { rtspDriverFromJson(boost::json::value(3)); }, JsonDecodeError::Kind::dataCorrupted},
        {"RTSPDriver -1", [] { rtspDriverFromJson(boost::json::value(-1)); }, JsonDecodeError::Kind::dataCorrupted},
        {"AutoExportMode 2", [] { autoExportModeFromJson(boost::json::value(2)); },
         JsonDecodeError::Kind::dataCorrupted},
        {"text", [] { cloudflareArchiveModeFromJson(boost::json::value("1")); }, JsonDecodeError::Kind::typeMismatch},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        try {
            c.decode();
            ADD_FAILURE() << "decoded";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}

TEST(CameraOptionsTest, RTSPDriverDisplayNamesAndCaseOrder) {
    // ASSERT rather than EXPECT stops the test before the indexing below could read past a shorter
    // array.
    ASSERT_EQ(allRTSPDrivers.size(), 3u);
    EXPECT_EQ(allRTSPDrivers[0], RTSPDriver::live555);
    EXPECT_EQ(allRTSPDrivers[1], RTSPDriver::ffmpeg);
    EXPECT_EQ(allRTSPDrivers[2], RTSPDriver::vantorix);
    EXPECT_EQ(displayName(RTSPDriver::live555), "Live555");
    EXPECT_EQ(displayName(RTSPDriver::ffmpeg), "ffmpeg");
    EXPECT_EQ(displayName(RTSPDriver::vantorix), "Vantorix");
}
