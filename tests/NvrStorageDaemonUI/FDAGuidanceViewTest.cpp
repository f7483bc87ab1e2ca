#include "NvrStorageDaemon/UI/FDAGuidanceView.hpp"

#include "support/ChildProcess.hpp"

#include "Platform/SystemLog/SystemLog.hpp"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using nvr::FDAGuidanceView;

// Waits for the window system and for a layout to settle: a limit only so that a hang fails, never one that a
// busy machine or an instrumented build could outlast.
constexpr int safetyNetMs = 60000;

class RecordingOpener : public platform::desktop::UrlOpener {
public:
    bool openUrl(const QUrl& url) override {
        opened.push_back(url);
        return answer;
    }
    bool openFile(const std::filesystem::path&) override { return false; }
    std::vector<QUrl> opened;
    bool answer = true;
};

QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A presenter's flag, shown while true.
struct Presenter {
    bool isPresented = true;
    FDAGuidanceView::Binding binding() {
        return {[this] { return isPresented; }, [this](bool value) { isPresented = value; }};
    }
};

std::vector<QWidget*> visibleWindows() {
    std::vector<QWidget*> windows;
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            windows.push_back(widget);
        }
    }
    return windows;
}

TEST(FDAGuidanceView, ShowsTheTextsWithBoldSpansAndNoAsterisks) {
    Presenter presenter;
    RecordingOpener opener;
    FDAGuidanceView view(presenter.binding(), nullptr, opener);
    EXPECT_EQ(view.titleLabel()->text(), "Allow Full Disk Access");
    EXPECT_EQ(view.windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.explanationLabel()->text(), qs(FDAGuidanceView::explanation).toHtmlEscaped());
    ASSERT_EQ(view.stepLabels().size(), 4u);
    EXPECT_EQ(view.stepLabels()[1]->text(),
              "2. In <b>Privacy &amp; Security → Full Disk Access</b>, find <b>Vantorix Storage Server</b> and toggle "
              "it <b>on</b>.");
    for (auto* label : view.stepLabels()) {
        EXPECT_EQ(label->textFormat(), Qt::RichText);
        EXPECT_FALSE(label->text().contains("**"));
        // What a reader sees is the step's text without its marks.
        QTextDocument document;
        document.setHtml(label->text());
        EXPECT_FALSE(document.toPlainText().contains("*"));
    }
    EXPECT_EQ(view.settingsButton()->text(), "Open System Settings");
    EXPECT_EQ(view.doneButton()->text(), "Done");
    EXPECT_TRUE(view.doneButton()->isDefault());
    EXPECT_EQ(FDAGuidanceView::richText("a & **b <c>** d"), "a &amp; <b>b &lt;c&gt;</b> d");
}

TEST(FDAGuidanceView, EveryWayOfClosingClearsThePresentersFlag) {
    for (const char* way : {"Return", "Escape", "Done", "close"}) {
        SCOPED_TRACE(way);
        Presenter presenter;
        RecordingOpener opener;
        FDAGuidanceView view(presenter.binding(), nullptr, opener);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, safetyNetMs));
        const std::string name = way;
        if (name == "Return") {
            QTest::keyClick(&view, Qt::Key_Return);
        } else if (name == "Escape") {
            QTest::keyClick(&view, Qt::Key_Escape);
        } else if (name == "Done") {
            view.doneButton()->click();
        } else {
            view.close();
        }
        EXPECT_FALSE(presenter.isPresented);
        EXPECT_FALSE(view.isVisible());
        EXPECT_TRUE(opener.opened.empty());
    }
}

TEST(FDAGuidanceView, SettingsButtonAsksTheDesktopAndTheSheetStaysOpen) {
    Presenter presenter;
    RecordingOpener opener;
    opener.answer = false;
    FDAGuidanceView view(presenter.binding(), nullptr, opener);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, safetyNetMs));
    auto before = visibleWindows().size();
    view.settingsButton()->click();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0].toString(), "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(presenter.isPresented);
    QCoreApplication::processEvents();
    EXPECT_EQ(visibleWindows().size(), before); // no message about the failure
}

// Catches what URLs the desktop opener hands on to Qt.
class HandedOn : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

TEST(FDAGuidanceView, WithoutAHandlerForTheSchemeTheDesktopOpenerDropsTheLink) {
    // An empty desktop configuration: nothing is registered for any scheme.
    testing_support::TemporaryDirectory xdg;
    std::filesystem::create_directories(xdg.path() / "config");
    std::filesystem::create_directories(xdg.path() / "data" / "applications");
    testing_support::ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", std::string("X-Generic"));
    testing_support::ScopedEnvironment configHome("XDG_CONFIG_HOME", (xdg.path() / "config").string());
    testing_support::ScopedEnvironment configDirs("XDG_CONFIG_DIRS", (xdg.path() / "config").string());
    testing_support::ScopedEnvironment dataHome("XDG_DATA_HOME", (xdg.path() / "data").string());
    testing_support::ScopedEnvironment dataDirs("XDG_DATA_DIRS", (xdg.path() / "data").string());
    if (!testing_support::programInPath("xdg-mime")) {
        GTEST_SKIP() << "xdg-utils is not installed";
    }

    // The desktop opener answers before it knows; once xdg-mime has said that nothing handles the scheme, it
    // logs that and never hands the link on. The real xdg-mime can take seconds on a busy machine, after which
    // the system opener would leave the decision to Qt: this one's limit is longer than any wait here.
    std::vector<std::string> lines;
    auto previous = platform::SystemLog::setOutput([&](platform::LogLevel, std::string_view, std::string_view,
                                                       std::string_view message) { lines.emplace_back(message); });
    HandedOn handedOn;
    QDesktopServices::setUrlHandler(QStringLiteral("x-apple.systempreferences"), &handedOn, "open");
    auto desktopOpener = platform::desktop::makeSystemUrlOpener(std::chrono::minutes(10));
    EXPECT_TRUE(desktopOpener->openUrl(QUrl(qs(FDAGuidanceView::settingsLink))));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::find(lines.begin(), lines.end(), "no application opens x-apple.systempreferences links") !=
                   lines.end();
        },
        120000));
    QDesktopServices::unsetUrlHandler(QStringLiteral("x-apple.systempreferences"));
    platform::SystemLog::setOutput(previous);
    EXPECT_TRUE(handedOn.urls.empty());

    Presenter presenter;
    FDAGuidanceView view(presenter.binding());
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, safetyNetMs));
    auto before = visibleWindows().size();
    view.settingsButton()->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isVisible());
    EXPECT_TRUE(presenter.isPresented);
    EXPECT_EQ(visibleWindows().size(), before);
}

TEST(FDAGuidanceView, FolderPathIsWholeSelectableAndWrapsAtTheMinimumWidth) {
    Presenter presenter;
    RecordingOpener opener;
    FDAGuidanceView view(presenter.binding(), nullptr, opener);
    EXPECT_EQ(view.minimumWidth(), 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, safetyNetMs));
    for (int width : {520, 480}) {
        SCOPED_TRACE(width);
        view.resize(width, view.height());
        QCoreApplication::processEvents();
        QTextEdit* box = view.folderPathBox();
        EXPECT_EQ(box->toPlainText(), "/Library/Application Support/Vantorix/Fennrec/5/bin");
        EXPECT_TRUE(box->isReadOnly());
        EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        // Never cut: the box is as tall as its wrapped text and lies inside the sheet.
        EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
        EXPECT_GE(box->viewport()->height(), static_cast<int>(box->document()->size().height()));
        QRect inSheet(box->mapTo(&view, QPoint(0, 0)), box->size());
        EXPECT_TRUE(view.rect().contains(inSheet));
    }

    // Words longer than a line still wrap, inside the word, and the box grows instead of cutting them.
    QTextEdit* box = view.folderPathBox();
    const int oneLine = box->height();
    QFont huge = box->font();
    huge.setPointSize(48);
    box->setFont(huge);
    view.resize(480, view.height());
    QCoreApplication::processEvents();
    EXPECT_GT(box->height(), 2 * oneLine);
    EXPECT_EQ(box->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(box->viewport()->height(), static_cast<int>(box->document()->size().height()));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return view.rect().contains(QRect(box->mapTo(&view, QPoint(0, 0)), box->size())); }, safetyNetMs))
        << view.height() << " " << box->mapTo(&view, QPoint(0, 0)).y() << " " << box->height();

    box->selectAll();
    box->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), "/Library/Application Support/Vantorix/Fennrec/5/bin");
}

} // namespace

#include "FDAGuidanceViewTest.moc"
