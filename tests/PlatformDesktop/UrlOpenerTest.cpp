#include "Platform/Desktop/UrlOpener.hpp"

#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"

#include "Platform/SystemLog/SystemLog.hpp"

#include <QDesktopServices>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// A desktop configuration of its own in which only the "vt-test" scheme has an application.
class DesktopConfiguration {
public:
    DesktopConfiguration()
        : desktop_("XDG_CURRENT_DESKTOP", std::string("X-Generic")),
          configHome_("XDG_CONFIG_HOME", (folder_.path() / "config").string()),
          configDirs_("XDG_CONFIG_DIRS", (folder_.path() / "config").string()),
          dataHome_("XDG_DATA_HOME", (folder_.path() / "data").string()),
          dataDirs_("XDG_DATA_DIRS", (folder_.path() / "data").string()) {
        std::filesystem::create_directories(folder_.path() / "config");
        std::filesystem::create_directories(folder_.path() / "data" / "applications");
        std::ofstream(folder_.path() / "config" / "mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/vt-test=vt-test.desktop\n";
        std::ofstream(folder_.path() / "data" / "applications" / "vt-test.desktop")
            << "[Desktop Entry]\nType=Application\nName=VT Test\nExec=/bin/true %u\n";
    }

private:
    testing_support::TemporaryDirectory folder_;
    testing_support::ScopedEnvironment desktop_, configHome_, configDirs_, dataHome_, dataDirs_;
};

// Long enough that no query outlives it while a test waits (the real xdg-mime can take seconds on a busy
// machine); the tests' own waits give up well before it.
constexpr std::chrono::milliseconds unhurried = std::chrono::minutes(10);
// How long a test waits for a child process at most: only a hang takes that long.
constexpr int safetyNetMs = 120000;

TEST(UrlOpener, UrlsAndFilesGoToTheRegisteredHandler) {
    if (!testing_support::programInPath("xdg-mime")) {
        GTEST_SKIP() << "xdg-utils is not installed";
    }
    DesktopConfiguration configuration;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("vt-test"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("vt-none"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    auto opener = platform::desktop::makeSystemUrlOpener(unhurried);
    EXPECT_TRUE(opener->openFile("/tmp/some report.txt"));
    EXPECT_FALSE(opener->openUrl(QUrl()));
    // Nothing on the desktop handles this scheme: never handed on. The URLs are checked one after the other,
    // so once the second one is through, the first one's answer has come.
    EXPECT_TRUE(opener->openUrl(QUrl(QStringLiteral("vt-none:anything"))));
    EXPECT_TRUE(opener->openUrl(QUrl(QStringLiteral("vt-test://host/path?q=1"))));
    EXPECT_EQ(recorder.opened.size(), 1u) << "the scheme check does not hold up the caller";
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.opened.size() == 2; }, safetyNetMs));

    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-test"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-none"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(recorder.opened.size(), 2u);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(QStringLiteral("/tmp/some report.txt")));
    EXPECT_EQ(recorder.opened[1], QUrl(QStringLiteral("vt-test://host/path?q=1")));
}

// Fake xdg-mime and xdg-open, alone in PATH, that record every run.
class FakeDesktopTools {
public:
    explicit FakeDesktopTools(const std::string& xdgMimeBody)
        : path_("PATH", fakes.binFolder().string()), desktop_("XDG_CURRENT_DESKTOP", std::string("X-Generic")) {
        fakes.writeRecorded("xdg-mime", xdgMimeBody);
        fakes.writeRecorded("xdg-open", "exit 0\n");
    }
    testing_support::FakeCommands fakes;

private:
    testing_support::ScopedEnvironment path_, desktop_;
};

TEST(UrlOpener, AUrlWithoutASchemeIsRefusedBeforeAnyChildProcess) {
    FakeDesktopTools tools("echo vt-test.desktop\n");
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("vt-test"), &recorder, "open");
    auto made = platform::desktop::makeSystemUrlOpener(unhurried);
    struct Opener {
        const char* name;
        platform::desktop::UrlOpener& opener;
    };
    const Opener openers[] = {{"system", platform::desktop::systemUrlOpener()}, {"made", *made}};
    // Texts that parse as relative references: an option for xdg-open, paths, a host without a scheme.
    const char* const schemeless[] = {"-e",          "--help",   "-",         "relative/path",   "/absolute/path",
                                      "//host/path", "?query=1", "#fragment", "www.example.com", "x"};
    std::size_t barriers = 0;
    for (const auto& [name, opener] : openers) {
        SCOPED_TRACE(name);
        for (const char* text : schemeless) {
            SCOPED_TRACE(text);
            const QUrl url(QString::fromUtf8(text));
            ASSERT_TRUE(url.isValid());
            ASSERT_TRUE(url.scheme().isEmpty());
            EXPECT_FALSE(opener.openUrl(url));
        }
        // URLs are checked in order: once this one is through, anything asked before it has been asked.
        const QUrl barrier(QStringLiteral("vt-test:after-") + QString::fromUtf8(name));
        ASSERT_TRUE(opener.openUrl(barrier));
        ++barriers;
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.opened.size() == barriers; }, safetyNetMs));
        EXPECT_EQ(recorder.opened.back(), barrier);
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-test"));

    // Only the barriers were asked about. (The system opener's query has a limit of 5 s, which may stop it
    // on a busy machine before the fake has written anything down.)
    const auto calls = tools.fakes.calls("xdg-mime");
    EXPECT_GE(calls.size(), 1u);
    EXPECT_LE(calls.size(), 2u);
    for (const auto& call : calls) {
        EXPECT_EQ(call, (std::vector<std::string>{"query", "default", "x-scheme-handler/vt-test"}));
    }
    EXPECT_TRUE(tools.fakes.calls("xdg-open").empty());
}

// The log lines written while it lives.
class LogCapture {
public:
    LogCapture()
        : previous_(platform::SystemLog::setOutput([this](platform::LogLevel, std::string_view, std::string_view,
                                                          std::string_view message) { lines.emplace_back(message); })) {
    }
    ~LogCapture() { platform::SystemLog::setOutput(previous_); }
    bool holds(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    std::vector<std::string> lines;

private:
    platform::SystemLog::Output previous_;
};

TEST(UrlOpener, WhatTheSchemeQueryAnswersDecidesWhetherTheUrlIsHandedOn) {
    struct Case {
        const char* name;
        std::string xdgMimeBody;
        bool handedOn;
        std::chrono::milliseconds limit = unhurried;
    };
    const std::vector<Case> cases = {
        {"an application is named", "echo vt-test.desktop\n", true},
        {"no application is named", "echo\n", false},
        {"only blanks come back", "printf ' \\t\\n\\n'\n", false},
        {"the query fails", "echo vt-test.desktop\nexit 2\n", true},
        {"the query is killed", "kill -KILL $$\n", true},
        // Never answers: its limit, however short, always comes first.
        {"the query outlives its limit", "exec /bin/sleep 600\n", true, std::chrono::milliseconds(50)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDesktopTools tools(c.xdgMimeBody);
        LogCapture log;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler(QStringLiteral("vt-test"), &recorder, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("vt-done"), &recorder, "open");
        auto opener = platform::desktop::makeSystemUrlOpener(c.limit);
        const QUrl url(QStringLiteral("VT-Test://host/path?q=1"));
        const QUrl next(QStringLiteral("vt-done:x"));
        EXPECT_TRUE(opener->openUrl(url));
        // The next URL is checked once the first one's answer has come, and its query answers alike: once it
        // is settled, so is the first.
        EXPECT_TRUE(opener->openUrl(next));
        EXPECT_TRUE(recorder.opened.empty()) << "the caller never waits for the answer";
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::find(recorder.opened.begin(), recorder.opened.end(), next) != recorder.opened.end() ||
                       log.holds("no application opens vt-done links");
            },
            safetyNetMs));
        QDesktopServices::unsetUrlHandler(QStringLiteral("vt-test"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("vt-done"));
        if (c.handedOn) {
            EXPECT_EQ(recorder.opened, (std::vector<QUrl>{url, next}));
            EXPECT_FALSE(log.holds("no application opens vt-test links"));
        } else {
            EXPECT_TRUE(recorder.opened.empty());
            EXPECT_TRUE(log.holds("no application opens vt-test links"));
        }
        const auto calls = tools.fakes.calls("xdg-mime");
        const std::vector<std::string> firstQuery{"query", "default", "x-scheme-handler/vt-test"};
        const std::vector<std::string> nextQuery{"query", "default", "x-scheme-handler/vt-done"};
        if (c.limit == unhurried) {
            EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{firstQuery, nextQuery}));
        } else {
            // A query stopped by its limit may be stopped before the fake has written anything down, the first
            // one as well as the next.
            EXPECT_LE(calls.size(), 2u);
            for (const auto& call : calls) {
                EXPECT_TRUE(call == firstQuery || call == nextQuery) << ::testing::PrintToString(call);
            }
        }
        EXPECT_TRUE(tools.fakes.calls("xdg-open").empty());
    }
}

} // namespace

#include "UrlOpenerTest.moc"
