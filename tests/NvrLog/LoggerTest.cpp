#include "NvrLog/Logger.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "NvrLog/WarningThrottle.hpp"

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using platform::SystemLog;

struct WrittenLine {
    LogLevel level;
    std::string subsystem;
    std::string category;
    std::string message;
};

// Records what reaches the system log and restores the process-wide settings afterwards.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousLevel_ = SystemLog::minimumLevel();
        SystemLog::setMinimumLevel(LogLevel::debug);
        previousOutput_ = SystemLog::setOutput(
            [this](LogLevel level, std::string_view subsystem, std::string_view category, std::string_view message) {
                std::lock_guard guard(mutex_);
                written_.push_back({level, std::string(subsystem), std::string(category), std::string(message)});
            });
    }
    void TearDown() override {
        SystemLog::setOutput(previousOutput_);
        SystemLog::setMinimumLevel(previousLevel_);
    }

    std::vector<WrittenLine> written() {
        std::lock_guard guard(mutex_);
        return written_;
    }

    static std::string lastStored() {
        auto lines = nvr::LogBuffer::shared().recent();
        return lines.empty() ? std::string() : lines.back();
    }

    static std::size_t storedCount() { return nvr::LogBuffer::shared().recent().size(); }

private:
    std::mutex mutex_;
    std::vector<WrittenLine> written_;
    SystemLog::Output previousOutput_;
    LogLevel previousLevel_{};
};

const boost::regex timestampPattern(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");

// Splits "<prefix><time> <rest>" and checks the time's shape.
std::string afterTimestamp(const std::string& line, std::string_view prefix) {
    EXPECT_EQ(line.substr(0, prefix.size()), prefix) << line;
    auto rest = line.substr(prefix.size());
    auto blank = rest.find(' ');
    EXPECT_NE(blank, std::string::npos) << line;
    EXPECT_TRUE(boost::regex_match(rest.substr(0, blank), timestampPattern)) << line;
    return rest.substr(blank + 1);
}

// clang-format off
void logFromHelper(const nvr::Logger& logger, std::string_view message) { logger.w(message); } constexpr int helperLine = __LINE__;
void logThroughMacro(const nvr::Logger& logger, std::string_view message) { NVR_LOG_E(logger, message); } constexpr int macroLine = __LINE__;
// clang-format on

TEST_F(LoggerTest, ErrorIsStoredWithPrefixTimeFileBaseLineAndFunctionBase) {
    nvr::Logger logger("com.vantorix.shared", "FeedbackView");
    logger.e("could not save the report", "NvrLog/FeedbackReportView.cpp",
             "saveFeedbackReportToFile(text:suggestedName:)", 26);

    EXPECT_EQ(afterTimestamp(lastStored(), "[E] "),
              "FeedbackReportView:26 saveFeedbackReportToFile could not save the report");
    auto lines = written();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::fault);
    EXPECT_EQ(lines[0].subsystem, "com.vantorix.shared");
    EXPECT_EQ(lines[0].category, "FeedbackView");
    EXPECT_EQ(lastStored(), "[E] " + lines[0].message) << "the system log gets the line without the prefix";
}

TEST_F(LoggerTest, WarningGoesToErrorLevelWithWarningPrefix) {
    auto logger = nvr::Logger::pellucam("OldHttpService");
    logger.w("status poll failed", "NvrNet/Service/OldHttpService.cpp", "getStatus()", 7);

    EXPECT_EQ(afterTimestamp(lastStored(), "[W] "), "OldHttpService:7 getStatus status poll failed");
    auto lines = written();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::error);
    EXPECT_EQ(lines[0].subsystem, "Pellucam");
    EXPECT_EQ(lines[0].category, "OldHttpService");
}

TEST_F(LoggerTest, ConvenienceConstructorsUseTheFixedSubsystems) {
    EXPECT_EQ(nvr::Logger::pellucam("NvrNet").subsystem(), "Pellucam");
    EXPECT_EQ(nvr::Logger::pellucam("NvrNet").category(), "NvrNet");
    EXPECT_EQ(nvr::Logger::manager("environment").subsystem(), "com.vantorix.manager");
    EXPECT_EQ(nvr::Logger::manager("environment").category(), "environment");
}

TEST_F(LoggerTest, CallSiteIsCapturedWithoutPassingIt) {
    auto logger = nvr::Logger::manager("ssDetail");
    logFromHelper(logger, "captured by default");
    EXPECT_EQ(afterTimestamp(lastStored(), "[W] "),
              "LoggerTest:" + std::to_string(helperLine) + " logFromHelper captured by default");

    logThroughMacro(logger, "through the macro");
    EXPECT_EQ(afterTimestamp(lastStored(), "[E] "),
              "LoggerTest:" + std::to_string(macroLine) + " logThroughMacro through the macro");
}

TEST_F(LoggerTest, TraceWritesNothingAnywhere) {
    auto logger = nvr::Logger::pellucam("HTTPJSONClient");
    logger.w("marker before trace");
    auto before = nvr::LogBuffer::shared().recent();
    auto writtenBefore = written().size();

    logger.t("JSON decode failed: secret body");
    NVR_LOG_T(logger, "HTTP body read failed: x");

    EXPECT_EQ(nvr::LogBuffer::shared().recent(), before);
    EXPECT_EQ(written().size(), writtenBefore);
}

TEST_F(LoggerTest, DisabledSystemLogLevelStillStoresTheLine) {
    SystemLog::setMinimumLevel(LogLevel::fault);
    auto logger = nvr::Logger::pellucam("probe");
    logger.w("stored while the error level is off", "a/b.cpp", "f", 1);

    EXPECT_EQ(afterTimestamp(lastStored(), "[W] "), "b:1 f stored while the error level is off");
    EXPECT_TRUE(written().empty());
}

TEST_F(LoggerTest, InformationalMessagesReachOnlyTheSystemLog) {
    auto logger = nvr::Logger::manager("environment");
    logger.w("marker before info");
    auto before = storedCount() == 0 ? std::string() : lastStored();
    logger.info("daemon found");
    logger.debug("resolving");
    EXPECT_EQ(lastStored(), before);
    auto lines = written();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].level, LogLevel::info);
    EXPECT_EQ(lines[1].message, "daemon found");
    EXPECT_EQ(lines[2].level, LogLevel::debug);
}

TEST_F(LoggerTest, FiveHundredAndOneWarningsKeepTheLast500OldestFirst) {
    auto logger = nvr::Logger::pellucam("burst");
    for (int i = 1; i <= 501; ++i) {
        logger.w("burst-" + std::to_string(i));
    }
    auto lines = nvr::LogBuffer::shared().recent();
    ASSERT_EQ(lines.size(), 500u);
    for (int i = 0; i < 500; ++i) {
        auto expected = " burst-" + std::to_string(i + 2);
        ASSERT_TRUE(lines[i].ends_with(expected)) << i << ": " << lines[i];
    }
}

struct BaseCase {
    std::string_view input;
    std::string_view expected;
};

TEST(LogFormatTest, FileBaseIsTheLastPathPieceUpToItsFirstDot) {
    const std::vector<BaseCase> cases = {
        {"NvrLog/QRCode.cpp", "QRCode"},
        {"/work/main/NvrNet/Service/OldHttpService_Schedules.cpp", "OldHttpService_Schedules"},
        {"Archive.tar.gz", "Archive"},
        {"dir/.hidden.cpp", "hidden"},
        {"dir/sub/", "sub"},
        {"//a//b//", "b"},
        {"NoExtension", "NoExtension"},
        {"/", "/"},
        {"", ""},
        {"dir/...", "dir/..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(nvr::logformat::fileBase(c.input), c.expected);
    }
}

TEST(LogFormatTest, FunctionBaseDropsTheArgumentList) {
    const std::vector<BaseCase> cases = {
        {"saveFeedbackReportToFile(text:suggestedName:)", "saveFeedbackReportToFile"},
        {"cgImage(for:correctionLevel:scale:)", "cgImage"},
        {"isDaemonRecord", "isDaemonRecord"},
        {"TestBody", "TestBody"},
        {"((inner)", "inner)"},
        {"(", "("},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(nvr::logformat::functionBase(c.input), c.expected);
    }
}

TEST(LogFormatTest, TimestampIsUtcWithMilliseconds) {
    EXPECT_TRUE(boost::regex_match(nvr::logformat::currentTimestamp(), timestampPattern));
    EXPECT_EQ(nvr::logformat::line("2025-03-04T05:06:07.089Z", "NvrLog/QRCode.cpp", "make(for:)", 18446744073709551615u,
                                   "msg with  blanks "),
              "2025-03-04T05:06:07.089Z QRCode:18446744073709551615 make msg with  blanks ");
}

// A throttle on a clock the test moves by hand.
class ThrottledWarningTest : public LoggerTest {
protected:
    platform::ContinuousInstant now_{std::chrono::hours(1)};
    nvr::WarningThrottle throttle_{[this] { return now_; }};
    nvr::Logger logger_{"Pellucam", "VideoSession", &throttle_};

    void advance(std::chrono::milliseconds step) { now_ += step; }
    // The messages of the warnings that reached the system log, in order.
    std::vector<std::string> emitted() {
        std::vector<std::string> messages;
        for (const auto& line : written()) {
            auto space = line.message.find(' ', line.message.find(' ', line.message.find(' ') + 1) + 1);
            messages.push_back(line.message.substr(space + 1));
        }
        return messages;
    }
};

TEST_F(ThrottledWarningTest, RepeatsWithinTheIntervalAreHeldBackAndCounted) {
    logger_.w_throttled("frame late", 60, "NvrNet/Video/Session.cpp", "read()", 10);
    for (int i = 0; i < 4; ++i) {
        advance(10s);
        logger_.w_throttled("frame late", 60, "NvrNet/Video/Session.cpp", "read()", 10);
    }
    EXPECT_EQ(emitted(), std::vector<std::string>{"frame late"});

    advance(20s); // exactly 60 s after the first emission: let through
    logger_.w_throttled("frame late", 60, "NvrNet/Video/Session.cpp", "read()", 10);
    advance(60s);
    logger_.w_throttled("frame late", 60, "NvrNet/Video/Session.cpp", "read()", 10);

    EXPECT_EQ(emitted(), (std::vector<std::string>{"frame late", "frame late (suppressed 4\u00D7)", "frame late"}));
    EXPECT_EQ(afterTimestamp(lastStored(), "[W] "), "Session:10 read frame late");
}

TEST_F(ThrottledWarningTest, CallJustInsideTheIntervalIsHeldBack) {
    logger_.w_throttled("m", 1.5, "f.cpp", "g", 1);
    advance(1499ms);
    logger_.w_throttled("m", 1.5, "f.cpp", "g", 1);
    advance(1ms);
    logger_.w_throttled("m", 1.5, "f.cpp", "g", 1);
    EXPECT_EQ(emitted(), (std::vector<std::string>{"m", "m (suppressed 1\u00D7)"}));
}

TEST_F(ThrottledWarningTest, CallSitesAreThrottledIndependently) {
    // Different lines of one file, and two files of the same base name in different folders.
    logger_.w_throttled("a", 60, "NvrNet/Video/Session.cpp", "f", 10);
    logger_.w_throttled("b", 60, "NvrNet/Video/Session.cpp", "f", 11);
    logger_.w_throttled("c", 60, "NvrNet/Media/Session.cpp", "f", 10);
    logger_.w_throttled("a", 60, "NvrNet/Video/Session.cpp", "f", 10);
    EXPECT_EQ(emitted(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(WarningThrottleTest, CountsRestartAfterEachEmission) {
    platform::ContinuousInstant now{};
    nvr::WarningThrottle throttle([&] { return now; });
    struct Step {
        std::chrono::milliseconds advance;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Step> steps = {
        {0ms, 0}, {1s, std::nullopt}, {1s, std::nullopt}, {8s, 2}, {9999ms, std::nullopt}, {1ms, 1}, {100s, 0},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        now += steps[i].advance;
        EXPECT_EQ(throttle.admit("k:1", 10), steps[i].expected);
    }
}

} // namespace
