/*
 * Tests SystemLog, a logger tagged with a subsystem and category whose minimum level and output
 * sink are process-wide static settings. The fixture saves the minimum level before each test,
 * then restores it and resets the sink, so one test's changes never reach the next. The tests
 * cover level filtering, the default one-line stderr format, putting the default sink back,
 * containing a sink that throws, and the level names.
 */
#include "Platform/SystemLog/SystemLog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::LogLevel;
using platform::SystemLog;

class SystemLogTest : public ::testing::Test {
protected:
    void SetUp() override { previousLevel_ = SystemLog::minimumLevel(); }
    void TearDown() override {
        // An empty function restores the default stderr output, which the restore test relies on.
        SystemLog::setOutput({});
        SystemLog::setMinimumLevel(previousLevel_);
    }

private:
    LogLevel previousLevel_{};
};

TEST_F(SystemLogTest, LevelsBelowTheMinimumAreDropped) {
    struct Case {
        LogLevel minimum;
        std::vector<LogLevel> written;
    };
    // Each case lists, in ascending order, the levels that should pass one minimum; notice writes
    // at defaultLevel.
    const std::vector<Case> cases = {
        {LogLevel::debug, {LogLevel::debug, LogLevel::info, LogLevel::defaultLevel, LogLevel::error, LogLevel::fault}},
        {LogLevel::info, {LogLevel::info, LogLevel::defaultLevel, LogLevel::error, LogLevel::fault}},
        {LogLevel::error, {LogLevel::error, LogLevel::fault}},
        {LogLevel::fault, {LogLevel::fault}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(platform::logLevelName(c.minimum)));
        std::vector<LogLevel> seen;
        // The sink records only the level and ignores subsystem, category and message.
        SystemLog::setOutput(
            [&](LogLevel level, std::string_view, std::string_view, std::string_view) { seen.push_back(level); });
        SystemLog::setMinimumLevel(c.minimum);
        SystemLog log("Pellucam", "Test");
        log.debug("d");
        log.info("i");
        log.notice("n");
        log.error("e");
        log.fault("f");
        EXPECT_EQ(seen, c.written);
        for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::defaultLevel, LogLevel::error, LogLevel::fault}) {
            // isEnabled must agree with the filter, which relies on LogLevel ordering from debug
            // up to fault.
            EXPECT_EQ(log.isEnabled(level), level >= c.minimum);
        }
    }
}

TEST_F(SystemLogTest, DefaultOutputWritesOneLineWithLevelSubsystemAndCategoryToStderr) {
    // Lowered to debug, otherwise the second line would be dropped under the default info minimum.
    SystemLog::setMinimumLevel(LogLevel::debug);
    SystemLog log("com.vantorix.manager", "environment");
    ::testing::internal::CaptureStderr();
    log.error("daemon client replaced");
    log.debug("resolving 2 services");
    auto text = ::testing::internal::GetCapturedStderr();
    // Each call gives one line in call order: the level name, then subsystem and category joined
    // by a colon inside brackets, then the message and a newline.
    EXPECT_EQ(text, "error [com.vantorix.manager:environment] daemon client replaced\n"
                    "debug [com.vantorix.manager:environment] resolving 2 services\n");
}

TEST_F(SystemLogTest, DebugIsOffByDefaultAndReplacedOutputCanBeRestored) {
    EXPECT_EQ(SystemLog::minimumLevel(), LogLevel::info);
    std::vector<std::string> seen;
    SystemLog::setOutput(
        [&](LogLevel, std::string_view, std::string_view, std::string_view message) { seen.emplace_back(message); });
    // setOutput returns the sink it replaced; installing the empty function hands back the
    // capturing sink and brings back stderr.
    auto replaced = SystemLog::setOutput({});
    ASSERT_TRUE(replaced);
    ::testing::internal::CaptureStderr();
    SystemLog("s", "c").fault("after restore");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "fault [s:c] after restore\n");
    // The replaced sink receives nothing after the swap.
    EXPECT_TRUE(seen.empty());
}

TEST_F(SystemLogTest, ThrowingOutputNeverReachesTheCaller) {
    SystemLog::setOutput([](LogLevel, std::string_view, std::string_view, std::string_view) -> void {
        throw std::runtime_error("sink broken");
    });
    // The sink's exception is caught inside the log call.
    EXPECT_NO_THROW(SystemLog("s", "c").fault("x"));
}

TEST(LogLevelTest, NamesAreTheSystemLogLevels) {
    EXPECT_EQ(platform::logLevelName(LogLevel::debug), "debug");
    EXPECT_EQ(platform::logLevelName(LogLevel::info), "info");
    EXPECT_EQ(platform::logLevelName(LogLevel::defaultLevel), "default");
    EXPECT_EQ(platform::logLevelName(LogLevel::error), "error");
    EXPECT_EQ(platform::logLevelName(LogLevel::fault), "fault");
}

} // namespace
