// The help window: topics and titles, the one-time anchor scroll, geometry kept across controllers, the whole
// frame on screens of every size, and pages whose links and images all resolve inside the compiled-in resources.

#include "Vantorix_Manager/Views/HelpWindowController.hpp"
#include "support/SafetyNet.hpp"

#include "Vantorix_Manager/Views/StorageServerControl.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using manager::HelpTopic;
using manager::HelpWindowController;

class HelpWindowControllerTest : public testing::Test {
protected:
    // Pages default to the compiled-in ":/help". The settings file sits in this test's temporary
    // folder, so controllers in one test share saved geometry and no other test sees it.
    std::unique_ptr<HelpWindowController> make(QString pages = QStringLiteral(":/help")) {
        HelpWindowController::Options options;
        options.pagesFolder = std::move(pages);
        options.settingsFile = settings.filePath(QStringLiteral("settings.ini"));
        return std::make_unique<HelpWindowController>(options);
    }

    // Lets the page finish: the scroll runs from the event loop.
    static bool settle(HelpWindowController& help) {
        // Waits for the next pageReady, for up to 5 seconds. It returns false if none comes.
        QSignalSpy ready(&help, &HelpWindowController::pageReady);
        return ready.wait(5000);
    }

    // The browser's vertical scroll position; 0 means the top of the page.
    static int scroll(HelpWindowController& help) { return help.browser()->verticalScrollBar()->value(); }

    QTemporaryDir settings;
};

TEST_F(HelpWindowControllerTest, EachTopicLoadsItsPageUnderItsTitle) {
    struct Case {
        HelpTopic topic;
        const char* page;
        const char* title;
    };
    const Case cases[] = {
        {HelpTopic::overview, "overview", "Vantorix Manager Help"},
        {HelpTopic::storageServers, "storage-servers", "Storage Servers Help"},
        {HelpTopic::disks, "disks", "Disks Help"},
        {HelpTopic::installers, "installers", "Installers & Daemon Help"},
    };
    auto help = make();
    // Before the first show the window has no title.
    EXPECT_TRUE(help->window()->windowTitle().isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        help->show(c.topic);
        EXPECT_EQ(help->window()->windowTitle(), QString::fromUtf8(c.title));
        // Each topic loads its own qrc page and sets its own title, and the window is shown with
        // text in it.
        EXPECT_EQ(help->browser()->source(), QUrl(QStringLiteral("qrc:/help/%1.html").arg(QLatin1String(c.page))));
        EXPECT_TRUE(help->window()->isVisible());
        EXPECT_FALSE(help->browser()->toPlainText().isEmpty());
    }
}

TEST_F(HelpWindowControllerTest, ScrollsToEachAnchorOnceThePageHasLoaded) {
    struct Case {
        HelpTopic topic;
        const char* anchor;
    };
    auto help = make();
    // The window is kept at its minimum size so each page is longer than the view and scrolling to
    // an anchor moves the bar.
    help->window()->resize(HelpWindowController::minimumWidth, HelpWindowController::minimumHeight);
    for (const auto& c : {Case{HelpTopic::storageServers, "invites"}, Case{HelpTopic::installers, "install"},
                          Case{HelpTopic::installers, "daemon"}}) {
        SCOPED_TRACE(c.anchor);
        // Loading the overview first and letting it settle means each case starts from another
        // page.
        help->show(HelpTopic::overview);
        ASSERT_TRUE(settle(*help));
        help->show(c.topic, QString::fromUtf8(c.anchor));
        // The anchor stays pending until pageReady and is cleared once the scroll has run.
        EXPECT_EQ(help->pendingAnchor(), QString::fromUtf8(c.anchor));
        ASSERT_TRUE(settle(*help));
        EXPECT_EQ(help->pendingAnchor(), std::nullopt);
        EXPECT_GT(scroll(*help), 0);
    }
}

TEST_F(HelpWindowControllerTest, ShowWithoutAnchorCancelsOneStillPendingAndAnUnknownAnchorStaysAtTheTop) {
    auto help = make();
    help->show(HelpTopic::installers, QStringLiteral("daemon"));
    // A second show without an anchor drops the pending one, so the page stays at the top.
    help->show(HelpTopic::installers);
    EXPECT_EQ(help->pendingAnchor(), std::nullopt);
    ASSERT_TRUE(settle(*help));
    EXPECT_EQ(scroll(*help), 0);

    // An anchor the page does not have leaves the page at the top.
    help->show(HelpTopic::installers, QStringLiteral("nowhere\")"));
    ASSERT_TRUE(settle(*help));
    EXPECT_EQ(scroll(*help), 0);
}

TEST_F(HelpWindowControllerTest, MissingPageChangesNothing) {
    // A folder with only the overview page, so the disks page cannot be found.
    QTemporaryDir pages;
    QFile overview(pages.filePath(QStringLiteral("overview.html")));
    ASSERT_TRUE(overview.open(QIODevice::WriteOnly));
    overview.write("<html><body><p>Overview</p></body></html>");
    overview.close();

    auto help = make(pages.path());
    // A failed show leaves everything as it was: the window hidden, no title, and the given anchor
    // not kept.
    help->show(HelpTopic::disks, QStringLiteral("x"));
    EXPECT_FALSE(help->window()->isVisible());
    EXPECT_TRUE(help->window()->windowTitle().isEmpty());
    EXPECT_EQ(help->pendingAnchor(), std::nullopt);

    help->show(HelpTopic::overview, QStringLiteral("top"));
    // A failed show after a good one keeps the overview's title and even its pending anchor.
    help->show(HelpTopic::disks);
    EXPECT_EQ(help->window()->windowTitle(), "Vantorix Manager Help");
    EXPECT_EQ(help->pendingAnchor(), QStringLiteral("top"));
}

TEST_F(HelpWindowControllerTest, ClosingHidesTheWindowAndKeepsItsGeometryForTheNextController) {
    {
        auto help = make();
        // A new window is 680 by 820, with a minimum of 420 by 480. Resizing below that minimum
        // ends at the minimum.
        EXPECT_EQ(help->window()->size(), QSize(680, 820));
        EXPECT_EQ(help->window()->minimumSize(), QSize(420, 480));
        help->show(HelpTopic::overview);
        help->window()->resize(300, 200); // below the minimum
        EXPECT_EQ(help->window()->size(), QSize(420, 480));
        help->window()->resize(500, 610);
        QWidget* window = help->window();
        // Closing only hides the window. The next show brings back the same window object.
        EXPECT_TRUE(window->close());
        EXPECT_FALSE(window->isVisible());
        help->show(HelpTopic::disks);
        EXPECT_EQ(help->window(), window);
        EXPECT_TRUE(window->isVisible());
        window->close();
    }
    // The first controller is gone by now. This one reads the 500 by 610 saved to the shared
    // settings file.
    auto again = make();
    EXPECT_EQ(again->window()->size(), QSize(500, 610));
}

TEST_F(HelpWindowControllerTest, TheWindowKeepsItsSizeWhereItFitsAndOtherwiseItsWholeFrameFitsTheScreen) {
    // Available areas: the screen less its panels, the second screen of two, and one below the window's minimum.
    const QRect areas[] = {
        QRect(0, 0, 1920, 1080),          QRect(0, 0, 1280, 1024),        QRect(0, 0, 1280, 800),
        QRect(0, 27, 1366, 741),          QRect(1920 + 48, 0, 1318, 768), QRect(0, 0, 1024, 600),
        QRect(-1280, 32, 1280, 800 - 32), QRect(0, 0, 800, 400),
    };
    const QSize specified(HelpWindowController::initialWidth, HelpWindowController::initialHeight);
    const QSize least(HelpWindowController::minimumWidth, HelpWindowController::minimumHeight);
    for (const QRect& available : areas) {
        SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                         .arg(available.x())
                         .arg(available.y())
                         .arg(available.width())
                         .arg(available.height())
                         .toStdString());
        // With no saved frame, every controller starts from the initial size.
        QFile::remove(settings.filePath(QStringLiteral("settings.ini"))); // no kept frame
        HelpWindowController::Options options;
        options.settingsFile = settings.filePath(QStringLiteral("settings.ini"));
        // The area is fixed for whatever screen the window asks about.
        options.availableArea = [available](const std::optional<QRect>&) { return available; };
        HelpWindowController help(options);
        help.show(HelpTopic::overview);
        QWidget& window = *help.window();
        // Waits until the frame geometry differs from the window geometry, so the frame's extra
        // size can be measured.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return window.frameGeometry() != window.geometry(); }, testing_support::safetyNetMs));
        const QRect frame = window.frameGeometry();
        const QSize around = frame.size() - window.size();
        // For example, on the 1280 by 800 area the 820 initial height plus the frame does not fit.
        // The height shrinks to 800 minus the frame while the width stays at the initial width.
        if (available.width() >= specified.width() + around.width() &&
            available.height() >= specified.height() + around.height()) {
            EXPECT_EQ(window.size(), specified);
        } else {
            // Made smaller as far as the screen needs and the minimum allows, never larger.
            EXPECT_EQ(window.size(), specified.boundedTo(available.size() - around).expandedTo(least));
        }
        // If even the minimum height plus the frame does not fit, as on the 800 by 400 area, only
        // the frame's top edge must be on the area.
        if (available.height() >= least.height() + around.height()) {
            EXPECT_TRUE(available.contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        } else {
            EXPECT_EQ(frame.top(), available.top()) << "the title bar on the screen";
        }
        window.close();
    }
}

TEST_F(HelpWindowControllerTest, PagesReferToNothingOutsideTheirResources) {
    static const QRegularExpression reference(QStringLiteral(R"re((?:src|href)\s*=\s*"([^"]*)")re"));
    for (const auto& name : QDir(QStringLiteral(":/help")).entryList({QStringLiteral("*.html")})) {
        SCOPED_TRACE(name.toStdString());
        QFile page(QStringLiteral(":/help/") + name);
        ASSERT_TRUE(page.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(page.readAll());
        EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
        for (auto match = reference.globalMatch(html); match.hasNext();) {
            const QString target = match.next().captured(1);
            // Each src or href is resolved against its page's own qrc URL. An absolute link
            // elsewhere would fail the scheme check, and a relative one must name an existing
            // resource.
            const QUrl resolved = QUrl(QStringLiteral("qrc:/help/") + name).resolved(QUrl(target));
            EXPECT_EQ(resolved.scheme(), "qrc") << target.toStdString();
            EXPECT_TRUE(QFile::exists(QLatin1Char(':') + resolved.path())) << target.toStdString();
        }
    }
}

TEST_F(HelpWindowControllerTest, TheDaemonSectionSaysWhatDismissingThePasswordDialogShows) {
    QFile page(QStringLiteral(":/help/installers.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    QTextDocument document;
    document.setHtml(QString::fromUtf8(page.readAll()));
    // The page is read as plain text with its whitespace simplified, so the phrases can be matched
    // across the page's line breaks and markup.
    const QString text = document.toPlainText().simplified();
    const auto dismissed = text.indexOf(QStringLiteral("If you dismiss that dialog"));
    ASSERT_GE(dismissed, 0);
    // The sentence runs up to the next full stop. If there is none, indexOf gives -1 and mid
    // returns everything to the end.
    const QString sentence = text.mid(dismissed, text.indexOf(QLatin1Char('.'), dismissed) - dismissed);
    // The detail screen's "Error" alert shows the dismissal's text; only the red line leaves it out.
    EXPECT_TRUE(sentence.contains(QStringLiteral("alert titled \"Error\"")) &&
                sentence.contains(QStringLiteral("\"") + manager::qs(manager::storage_server_control::canceledText) +
                                  QStringLiteral("\"")))
        << sentence.toStdString();
    // The page must no longer say that nothing is shown.
    EXPECT_FALSE(text.contains(QStringLiteral("no error is shown"), Qt::CaseInsensitive));
}

} // namespace
