/*
 * Checks the display helpers of CameraStatus (resolution prettifying, frame-rate and bit-rate
 * texts, the joined video summary, the mapping from raw numbers to states, and equality), plus the
 * defaults of CameraStatusUpdate. Each test runs a table of cases through one static or member
 * function, and SCOPED_TRACE names the input that failed. The locale test switches the process
 * locale to de_DE through ScopedLocale and skips when that locale cannot be made, so the number
 * texts are checked for a decimal point whatever the locale.
 */
#include "NvrAPI/CameraStatus.hpp"
#include "ScopedLocale.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <vector>

using namespace nvr;

namespace {

// Builds a CameraStatus with only the four video fields set, so each summary case states just what
// it varies; all other members keep their defaults.
CameraStatus status(std::optional<std::string> resolution, std::optional<std::string> codec, double framerate,
                    std::int64_t bitrate) {
    CameraStatus s;
    s.resolution = std::move(resolution);
    s.codec = std::move(codec);
    s.framerate = framerate;
    s.bitrate = bitrate;
    return s;
}

} // namespace

// Only text that splits on lowercase x into exactly two non-empty runs of numeric characters gets
// the multiplication sign. Empty pieces from stray or doubled x's are dropped, so "x640xx480x"
// still becomes 640×480. An uppercase X, a third piece, spaces, a single piece or a letter piece
// leave the input unchanged. Numeric means any Unicode number, so CJK numerals, Roman numerals and
// fractions qualify.
TEST(CameraStatusTest, PrettyResolutionJoinsTwoNumericPiecesWithTheMultiplicationSign) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases{
        {"640x480", "640\u00D7480"},
        {"x640xx480x", "640\u00D7480"},
        {"1920X1080", "1920X1080"},
        {"640x480x2", "640x480x2"},
        {"640x", "640x"},
        {"640 x 480", "640 x 480"},
        {"abcx480", "abcx480"},
        {"", ""},
        {"x", "x"},
        {"\u0666\u0664\u0660x\u0664\u0668\u0660", "\u0666\u0664\u0660\u00D7\u0664\u0668\u0660"}, // Arabic-Indic digits
        {"640x\u0301480", "640x\u0301480"}, // an "x" carrying a combining mark is no separator
        {"640\u00D7480", "640\u00D7480"},
        // Letters with a numeric value count too: CJK numerals.
        {"\u56DBx\u4E09", "\u56DB\u00D7\u4E09"},             // 四x三
        {"\u4E00\u5341x\u4E5D", "\u4E00\u5341\u00D7\u4E5D"}, // 一十x九
        {"\u56DBx\u5B57", "\u56DBx\u5B57"},                  // 字 has no numeric value
        {"\u2167x\u00BD", "\u2167\u00D7\u00BD"},             // Roman numeral eight, one half (category N)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(CameraStatus::prettyResolution(c.in), c.out);
    }
}

TEST(CameraStatusTest, FramerateIsWholeNearAWholeNumberElseOneDecimal) {
    struct Case {
        double rate;
        const char* text;
    };
    const std::vector<Case> cases{
        {25.0, "25 fps"},          {29.97, "30 fps"},
        {0.04, "0 fps"},           {-3.0, "-3 fps"},
        {29.5, "29.5 fps"},        {12.5, "12.5 fps"},
        {0.96, "1 fps"},           {-0.04, "0 fps"},
        {std::nan(""), "nan fps"}, {std::numeric_limits<double>::infinity(), "inf fps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CameraStatus::formatFramerate(c.rate), c.text);
    }
    // Beyond the 64-bit range the rate still formats, without a failing conversion.
    EXPECT_FALSE(CameraStatus::formatFramerate(1e19).empty());
    EXPECT_FALSE(CameraStatus::formatFramerate(-1e300).empty());
}

// A de_DE C library would print 12,5 and 2,6, so the expected texts with a point require the
// formatters to ignore the process locale.
TEST(CameraStatusTest, RateTextsKeepTheDecimalPointUnderACommaLocale) {
    nvrapi_testing::ScopedLocale locale("de_DE");
    if (!locale.active())
        GTEST_SKIP() << "the de_DE locale could not be made";
    EXPECT_EQ(CameraStatus::formatFramerate(12.5), "12.5 fps");
    EXPECT_EQ(CameraStatus::formatBitrate(2560000), "2.6 Mbps");
}

// Rates below 1000 bits, including zero, negatives and the minimum int64, give no text. From 1000
// to 999999 the value is truncated to whole kbps, so 1999 gives 1 kbps and 999999 gives 999 kbps.
// From 1000000 up it is shown in Mbps with one decimal, so 2560000 gives 2.6 Mbps.
TEST(CameraStatusTest, BitrateTextAtTheThresholds) {
    struct Case {
        std::int64_t bits;
        std::optional<std::string> text;
    };
    const std::vector<Case> cases{
        {999, std::nullopt},   {0, std::nullopt},
        {-5, std::nullopt},    {std::numeric_limits<std::int64_t>::min(), std::nullopt},
        {1000, "1 kbps"},      {1999, "1 kbps"},
        {999999, "999 kbps"},  {1000000, "1.0 Mbps"},
        {2560000, "2.6 Mbps"}, {64000, "64 kbps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(CameraStatus::formatBitrate(c.bits), c.text);
    }
}

// The summary joins the prettified resolution, the codec, the frame rate and the bit rate with a
// middle dot, in that order. It leaves out empty or absent texts, a rate of zero, a negative rate
// or NaN, and a bit rate with no text (999). When nothing remains it gives no value. A rate of
// 0.04 is still shown, as 0 fps, and a resolution that cannot be prettified is shown as given.
TEST(CameraStatusTest, VideoSummaryJoinsThePresentPiecesInOrder) {
    struct Case {
        const char* what;
        CameraStatus status;
        std::optional<std::string> summary;
    };
    const std::vector<Case> cases{
        {"all four", status("1920x1080", "H264", 25, 4000000),
         "1920\u00D71080 \u00B7 H264 \u00B7 25 fps \u00B7 4.0 Mbps"},
        {"nothing shown", status("", "", 0, 999), std::nullopt},
        {"absent texts", status(std::nullopt, std::nullopt, 0, 0), std::nullopt},
        {"rate 0.04 alone", status(std::nullopt, std::nullopt, 0.04, 0), "0 fps"},
        {"bit rate alone", status(std::nullopt, std::nullopt, 0, 64000), "64 kbps"},
        {"NaN rate skipped", status(std::nullopt, "MJPEG", std::nan(""), 0), "MJPEG"},
        {"odd resolution kept", status("big", std::nullopt, -1, 0), "big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.status.videoSummary(), c.summary);
    }
}

// Raw numbers outside the enums' ranges, such as 5 or -2 for State and 2 for RecordingState, give
// no value rather than a fallback; rawValue maps the other way, with error as 100.
TEST(CameraStatusTest, StatesFromRawNumbers) {
    EXPECT_EQ(CameraStatus::stateFromRaw(-1), CameraStatus::State::unknown);
    EXPECT_EQ(CameraStatus::stateFromRaw(4), CameraStatus::State::accessDenied);
    EXPECT_EQ(CameraStatus::stateFromRaw(0), CameraStatus::State::completed);
    EXPECT_FALSE(CameraStatus::stateFromRaw(5).has_value());
    EXPECT_FALSE(CameraStatus::stateFromRaw(-2).has_value());
    EXPECT_EQ(CameraStatus::recordingStateFromRaw(100), CameraStatus::RecordingState::error);
    EXPECT_EQ(CameraStatus::recordingStateFromRaw(-1), CameraStatus::RecordingState::unknown);
    EXPECT_EQ(CameraStatus::recordingStateFromRaw(1), CameraStatus::RecordingState::notStarted);
    EXPECT_FALSE(CameraStatus::recordingStateFromRaw(2).has_value());
    EXPECT_EQ(rawValue(CameraStatus::RecordingState::error), 100);
}

// Texts compare after Unicode canonical normalisation, so a precomposed e-acute equals e followed
// by a combining acute, while an absent text differs from a present one. The frame rate compares
// as a plain double, so a NaN rate makes a status unequal to itself.
TEST(CameraStatusTest, EqualityComparesTextsCanonicallyAndRatesAsDoubles) {
    auto a = status("640x480", "H264", 25, 1000);
    auto b = a;
    EXPECT_EQ(a, b);
    a.videoError = "Caf\u00e9";
    b.videoError = "Cafe\u0301";
    EXPECT_EQ(a, b);
    b.videoError = std::nullopt;
    EXPECT_NE(a, b);
    b = a;
    b.recState = CameraStatus::RecordingState::error;
    EXPECT_NE(a, b);
    a.framerate = std::nan("");
    EXPECT_FALSE(a == a);
}

// The braces set only the first three members; bitrate, fps and lastError, left out, stay empty.
TEST(CameraStatusUpdateTest, OptionalMembersDefaultToAbsent) {
    CameraStatusUpdate update{7, CameraRuntimeState::error("lost"), true};
    EXPECT_EQ(update.state.kind(), CameraRuntimeState::Kind::error);
    EXPECT_EQ(update.state.errorMessage(), "lost");
    EXPECT_FALSE(update.bitrate || update.fps || update.lastError);
}
