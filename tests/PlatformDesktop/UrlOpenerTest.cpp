#include "Platform/Desktop/UrlOpener.hpp"

#include "support/ChildProcess.hpp"

#include <QDesktopServices>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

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

TEST(UrlOpener, UrlsAndFilesGoToTheRegisteredHandler) {
    if (!testing_support::programInPath("xdg-mime")) {
        GTEST_SKIP() << "xdg-utils is not installed";
    }
    DesktopConfiguration configuration;
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("vt-test"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("vt-none"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    auto& opener = platform::desktop::systemUrlOpener();
    EXPECT_TRUE(opener.openFile("/tmp/some report.txt"));
    EXPECT_FALSE(opener.openUrl(QUrl()));
    // Nothing on the desktop handles this scheme: never handed on. The URLs are checked one after the other,
    // so once the second one is through, the first one's answer has come.
    EXPECT_TRUE(opener.openUrl(QUrl(QStringLiteral("vt-none:anything"))));
    EXPECT_TRUE(opener.openUrl(QUrl(QStringLiteral("vt-test://host/path?q=1"))));
    EXPECT_EQ(recorder.opened.size(), 1u) << "the scheme check does not hold up the caller";
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.opened.size() == 2; }, 20000));

    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-test"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-none"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(recorder.opened.size(), 2u);
    EXPECT_EQ(recorder.opened[0], QUrl::fromLocalFile(QStringLiteral("/tmp/some report.txt")));
    EXPECT_EQ(recorder.opened[1], QUrl(QStringLiteral("vt-test://host/path?q=1")));
}

} // namespace

#include "UrlOpenerTest.moc"
