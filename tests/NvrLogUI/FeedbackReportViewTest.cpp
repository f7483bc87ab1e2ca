// Before any Qt header: Qt's `emit` keyword macro would otherwise eat the logger's member of that name.
#include "NvrLog/Logger.hpp"

#include "FeedbackTestSupport.hpp"
#include "NvrLog/UI/FeedbackHelpers.hpp"
#include "NvrLog/UI/FeedbackReportView.hpp"
#include "support/LogLinesSince.hpp"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using feedback_testing::ScratchDirectory;
using feedback_testing::ScriptedPanels;
using nvr::FeedbackReportView;

namespace {

// Reads the file as raw bytes, so comparisons are exact for UTF-8 text and line endings.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Shares the scripted panels, a scratch directory and a count of Done callback calls. reportText
// is the text the view must show for the subject and body passed in makeView.
class FeedbackReportViewTest : public ::testing::Test {
protected:
    std::unique_ptr<FeedbackReportView> makeView() {
        // The view writes to the real system clipboard and asks the scripted panels for file
        // locations. Its callback only counts calls, so tests can check when Done fired.
        auto view = std::make_unique<FeedbackReportView>(
            "[Bug] Crash on start", "Steps:\n1. Open\n2. Crash ✓", [this] { ++doneCalls; }, nullptr,
            platform::desktop::systemClipboard(), panels);
        // The window is shown and activated because the keyboard tests need real focus.
        view->show();
        view->activateWindow();
        // A limit only so that a hang fails: the window system of a busy machine may take a while.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get(), 60000));
        return view;
    }

    ScriptedPanels panels;
    ScratchDirectory dir;
    int doneCalls = 0;
    const std::string reportText = "Subject: [Bug] Crash on start\n\nSteps:\n1. Open\n2. Crash ✓";
};

// Checks the initial state: titles, a read-only selectable monospace text area of at least
// 480x360, the button labels, a hidden saved caption, and no copy or save recorded yet.
TEST_F(FeedbackReportViewTest, StartsWithTheReportAndThreePlainButtons) {
    auto view = makeView();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Feedback Report"));
    auto* title = view->findChild<QLabel*>(QStringLiteral("title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Feedback Report"));

    auto* text = view->reportTextView();
    EXPECT_EQ(text->toPlainText().toStdString(), reportText);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Passes if either the requested font or the font actually resolved is fixed-pitch.
    EXPECT_TRUE(text->font().fixedPitch() || QFontInfo(text->font()).fixedPitch());
    EXPECT_GE(text->width(), 480);
    EXPECT_GE(text->height(), 360);

    EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copy to Clipboard"));
    EXPECT_EQ(view->saveButton()->text(), QStringLiteral("Save as Text File\u2026"));
    EXPECT_EQ(view->doneButton()->text(), QStringLiteral("Done"));
    EXPECT_FALSE(view->savedCaption()->isVisible());
    EXPECT_FALSE(view->didCopy());
    EXPECT_EQ(view->savedURL(), std::nullopt);
}

TEST_F(FeedbackReportViewTest, CopyPutsTheReportOnTheClipboardAndStaysCopied) {
    auto view = makeView();
    auto& clipboard = platform::desktop::systemClipboard();
    // The clipboard is overwritten before each click, so each click must write the report again.
    // The label must stay "Copied!", and copying must never call Done.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        clipboard.setText(QStringLiteral("something else"));
        QTest::mouseClick(view->copyButton(), Qt::LeftButton);
        EXPECT_EQ(clipboard.text().toStdString(), reportText);
        EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copied!"));
        EXPECT_TRUE(view->didCopy());
    }
    EXPECT_EQ(doneCalls, 0);
}

TEST_F(FeedbackReportViewTest, SaveWritesTheReportAndACancelKeepsTheCaption) {
    auto view = makeView();
    // The first save gets a path and the second gets a cancel. After the cancel, the caption and
    // savedURL must still describe the first save. The caption shows only the file name.
    panels.answers = {dir.path / "report.txt", std::nullopt};

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    ASSERT_EQ(panels.saveRequests.size(), 1u);
    EXPECT_EQ(panels.saveRequests[0].suggestedName, QStringLiteral("feedback-report.txt"));
    EXPECT_EQ(panels.saveRequests[0].message, QStringLiteral("Save your feedback report as a text file"));
    EXPECT_EQ(panels.saveRequests[0].mimeTypes, QStringList({"text/plain"}));
    EXPECT_EQ(readFile(dir.path / "report.txt"), reportText);
    EXPECT_TRUE(view->savedCaption()->isVisible());
    EXPECT_EQ(view->savedCaption()->text(), QStringLiteral("Saved to report.txt"));
    EXPECT_EQ(view->savedURL(), dir.path / "report.txt");

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    EXPECT_EQ(panels.saveRequests.size(), 2u);
    EXPECT_EQ(view->savedCaption()->text(), QStringLiteral("Saved to report.txt"));
    EXPECT_EQ(view->savedURL(), dir.path / "report.txt");
}

TEST_F(FeedbackReportViewTest, ReturnActivatesDoneWhereverTheFocusIs) {
    auto view = makeView();
    // Return is pressed with focus on each of four widgets, including the copy and save buttons.
    // Every press must call Done once, and none may copy or save.
    std::vector<QWidget*> focusTargets = {view->reportTextView(), view->copyButton(), view->saveButton(),
                                          view->doneButton()};
    int expected = 0;
    for (auto* target : focusTargets) {
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        // Without this check, a focus change that failed would send the key to some other widget.
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(doneCalls, ++expected);
    }
    EXPECT_FALSE(view->didCopy()) << "Return must not copy";
    EXPECT_TRUE(panels.saveRequests.empty()) << "Return must not save";

    QTest::mouseClick(view->doneButton(), Qt::LeftButton);
    EXPECT_EQ(doneCalls, expected + 1);
}

// ---- saving a report to a file ----

TEST(SaveFeedbackReport, WritesUtf8AndReplacesAnExistingFile) {
    // The target is filled with longer text first. An exact match afterwards shows the write
    // truncates the file, and a single directory entry shows no temporary file is left behind.
    ScratchDirectory dir;
    ScriptedPanels panels;
    auto target = dir.path / "feedback-report.txt";
    std::ofstream(target) << "an older, longer report that must be replaced completely";
    const std::string text = "Subject: Grüße\n\n日本語 ✓\n";
    panels.answers = {target};
    EXPECT_EQ(nvr::saveFeedbackReportToFile(text, "feedback-report.txt", panels), target);
    EXPECT_EQ(readFile(target), text);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"feedback-report.txt"});
}

TEST(SaveFeedbackReport, CancelGivesNothingAndLogsNothing) {
    // With no scripted answers, the panel returns nullopt, so this is a cancel.
    ScriptedPanels panels;
    testing_support::LogLinesSince since;
    EXPECT_EQ(nvr::saveFeedbackReportToFile("x", "feedback-report.txt", panels), std::nullopt);
    EXPECT_TRUE(since.added().empty());
}

TEST(SaveFeedbackReport, FailedWriteLogsOneErrorAndLeavesNoPartialFile) {
    // An unwritable directory, a parent that is a regular file, and a missing parent must each
    // return nullopt. Each must log exactly one error naming the function and the target, and
    // leave the watched directory's entry count unchanged.
    ScratchDirectory dir;
    std::ofstream(dir.path / "a-file") << "x";
    auto readOnly = dir.path / "read-only";
    fs::create_directory(readOnly);
    // As root, mode bits do not stop writes, so the helper uses the immutable flag. The test skips
    // when the helper reports that neither method works.
    if (!feedback_testing::makeUnwritable(readOnly, true)) {
        GTEST_SKIP() << "cannot make a directory unwritable here";
    }
    // Restores write access on any exit, including a failed ASSERT, so the scratch directory can
    // be removed.
    struct Restore {
        fs::path dir;
        ~Restore() { feedback_testing::makeUnwritable(dir, false); }
    } restore{readOnly};
    struct Case {
        const char* name;
        fs::path target;
        fs::path watched; // must hold no new file afterwards
    };
    const std::vector<Case> cases = {
        {"read-only directory", readOnly / "report.txt", readOnly},
        {"parent is a file", dir.path / "a-file" / "report.txt", dir.path},
        {"missing directory", dir.path / "gone" / "report.txt", dir.path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entriesBefore = std::distance(fs::directory_iterator(c.watched), fs::directory_iterator());
        ScriptedPanels panels;
        panels.answers = {c.target};
        testing_support::LogLinesSince since;
        EXPECT_EQ(nvr::saveFeedbackReportToFile("report", "feedback-report.txt", panels), std::nullopt);

        auto added = since.added();
        ASSERT_EQ(added.size(), 1u);
        // The error line must start with "[E] ", carry the " FeedbackReportView:" tag, and end its
        // message with the target path followed by ": ".
        EXPECT_EQ(added[0].rfind("[E] ", 0), 0u) << added[0];
        EXPECT_NE(added[0].find(" FeedbackReportView:"), std::string::npos) << added[0];
        EXPECT_NE(
            added[0].find(" saveFeedbackReportToFile failed to write feedback report to " + c.target.string() + ": "),
            std::string::npos)
            << added[0];
        EXPECT_EQ(std::distance(fs::directory_iterator(c.watched), fs::directory_iterator()), entriesBefore);
        EXPECT_FALSE(fs::exists(c.target));
    }
}

} // namespace
