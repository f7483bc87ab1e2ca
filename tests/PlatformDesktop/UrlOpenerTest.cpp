#include "Platform/Desktop/UrlOpener.hpp"

#include <QDesktopServices>
#include <QObject>

#include <gtest/gtest.h>

namespace {

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

TEST(UrlOpener, UrlsAndFilesGoToTheRegisteredHandler) {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("vt-test"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");

    auto& opener = platform::desktop::systemUrlOpener();
    EXPECT_TRUE(opener.openUrl(QUrl(QStringLiteral("vt-test://host/path?q=1"))));
    EXPECT_TRUE(opener.openFile("/tmp/some report.txt"));
    EXPECT_FALSE(opener.openUrl(QUrl()));

    QDesktopServices::unsetUrlHandler(QStringLiteral("vt-test"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    ASSERT_EQ(recorder.opened.size(), 2u);
    EXPECT_EQ(recorder.opened[0], QUrl(QStringLiteral("vt-test://host/path?q=1")));
    EXPECT_EQ(recorder.opened[1], QUrl::fromLocalFile(QStringLiteral("/tmp/some report.txt")));
}

} // namespace

#include "UrlOpenerTest.moc"
