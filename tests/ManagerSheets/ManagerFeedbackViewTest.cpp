// The feedback form: subject and body composition, the form's controls, the hand-off to the e-mail program
// through fake xdg-email and xdg-mime programs alone in PATH (or to the clipboard without them), removal of
// a picked screenshot only from inside the temporary directory, and the daemon's diagnostics fetched from a
// real HTTPS peer.

#include "SheetTestSupport.hpp"

#include "NvrLog/LogBuffer.hpp"
#include "NvrLogUI/FeedbackTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"
#include "support/FakeRecorder.hpp"
#include "support/LogLinesSince.hpp"
#include "support/TestCertificates.hpp"

#include "NvrLog/UI/FeedbackReportView.hpp"
#include "NvrLog/UI/SystemInfo.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Vantorix_Manager/Feedback/ManagerFeedbackView.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>

#include <chrono>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using manager::composeFeedbackBody;
using manager::composeFeedbackSubject;
using manager::FeedbackDraft;
using manager::ManagerFeedbackView;
using nvr::FeedbackType;
using sheet_testing::waitFor;

// The last line of every composed body, so the expected bodies end with it.
const std::string kReplyTo = "Reply-To: " + std::string(nvr::supportEmail);
// A fixed system-info text passed to composeFeedbackBody, so the expected bodies can be written
// out exactly.
const std::string kInfo = "App: A 1 (build 2)\nOS: X\nHardware: H (Intel)\nLocale: en_US";

TEST(FeedbackComposition, SubjectIsThePrefixAndTheSubjectAsTyped) {
    // An empty subject gives the prefix alone ("Bug"). Otherwise the result is prefix + ": " +
    // subject, not trimmed, so "  " gives "Feedback:   ".
    const std::vector<std::tuple<FeedbackType, std::string, std::string>> cases = {
        {FeedbackType::bugReport, "", "Bug"},
        {FeedbackType::featureRequest, "Dark mode", "Feature Request: Dark mode"},
        {FeedbackType::feedback, "Nice", "Feedback: Nice"},
        {FeedbackType::feedback, "  ", "Feedback:   "},
    };
    for (const auto& [type, subject, expected] : cases) {
        EXPECT_EQ(composeFeedbackSubject(type, subject), expected);
    }
}

TEST(FeedbackComposition, BodyHoldsThePresentSectionsInOrderWithoutTrimming) {
    struct Case {
        const char* name;
        FeedbackDraft draft;
        std::optional<std::string> logs;
        std::string expected;
    };
    // Draft fields in order are type, subject, description, steps and diagnostics. Sections come
    // in the order Description, Steps (bug reports only), System Info, Recent Logs and Daemon NVR
    // Diagnostics, each header followed by its text, joined by a blank line. Only non-empty ones
    // appear, except System Info, which is always present.
    const std::vector<Case> cases = {
        {"nothing optional",
         {FeedbackType::bugReport, "", "", "", ""},
         std::nullopt,
         "--- System Info ---\n" + kInfo + "\n\n" + kReplyTo},
        {"every section",
         {FeedbackType::bugReport, "s", "It crashed", "1. open\n2. click", "{\n  \"a\" : 1\n}"},
         "--- Recent Logs ---\n[W] one",
         "--- Description ---\nIt crashed\n\n--- Steps to Reproduce ---\n1. open\n2. click\n\n--- System Info ---\n" +
             kInfo + "\n\n--- Recent Logs ---\n[W] one\n\n--- Daemon NVR Diagnostics ---\n{\n  \"a\" : 1\n}\n\n" +
             kReplyTo},
        {"steps only for bug reports",
         {FeedbackType::feedback, "", "Hi", "steps", ""},
         std::nullopt,
         "--- Description ---\nHi\n\n--- System Info ---\n" + kInfo + "\n\n" + kReplyTo},
        {"blank description kept as typed",
         {FeedbackType::featureRequest, "", " \n ", "", ""},
         std::nullopt,
         "--- Description ---\n \n \n\n--- System Info ---\n" + kInfo + "\n\n" + kReplyTo},
        {"trailing line feeds of a text stay",
         {FeedbackType::bugReport, "", "d\n", "s\n", ""},
         std::nullopt,
         "--- Description ---\nd\n\n\n--- Steps to Reproduce ---\ns\n\n\n--- System Info ---\n" + kInfo + "\n\n" +
             kReplyTo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body = composeFeedbackBody(c.draft, kInfo, c.logs);
        EXPECT_EQ(body, c.expected);
        // Reply-To is always last, so the body never ends in a line feed, even when a section's
        // own text does.
        EXPECT_NE(body.back(), '\n');
    }
}

TEST(FeedbackComposition, InsideTheTemporaryDirectoryMeansWholeComponents) {
    testing_support::TemporaryDirectory root;
    const auto tmp = root.path() / "tmp";
    fs::create_directories(tmp / "sub");
    fs::create_directories(root.path() / "tmpfoo");
    fs::create_directories(root.path() / "elsewhere");
    fs::create_directory_symlink(root.path() / "elsewhere", tmp / "linkdir");
    fs::create_directory_symlink(tmp, root.path() / "tmplink");
    // Paths are compared by whole components after resolving links and "..". So tmpfoo is outside
    // despite sharing the prefix, the directory itself does not count as inside, a link in tmp
    // that points out is outside, a link from outside that points into tmp is inside, and a
    // missing path is outside.
    const std::vector<std::tuple<fs::path, bool>> cases = {
        {tmp / "shot.png", true},
        {tmp / "sub" / "shot.png", true},
        {root.path() / "tmpfoo" / "shot.png", false},
        {root.path() / "tmpfoo", false},
        {tmp, false},
        {tmp / "sub" / ".." / ".." / "tmpfoo" / "x.png", false},
        {tmp / "linkdir" / "x.png", false},
        {root.path() / "tmplink" / "x.png", true},
        {tmp / "..", false},
        {root.path() / "missing" / "x.png", false},
    };
    for (const auto& [file, inside] : cases) {
        SCOPED_TRACE(file.string());
        EXPECT_EQ(manager::isInsideDirectory(file, tmp), inside);
    }
}

// A form inside the test's scratch space; PATH holds only a folder for the fake mail programs.
class ManagerFeedbackViewTest : public sheet_testing::QtMainThreadTest {
protected:
    // Creates the fake-program, temporary and attachment folders under scratch. Replacing PATH is
    // scoped, so resetting `path` restores it.
    void SetUp() override {
        QtMainThreadTest::SetUp();
        fs::create_directories(bin());
        fs::create_directories(temporary());
        fs::create_directories(attachments());
        // Only the fakes: a mail program installed on the machine must not take part.
        path.emplace("PATH", bin().string());
    }
    void TearDown() override {
        form.reset();
        QtMainThreadTest::TearDown();
    }

    fs::path bin() const { return scratch.path() / "bin"; }
    fs::path temporary() const { return scratch.path() / "tmp"; }
    fs::path attachments() const { return scratch.path() / "attachments"; }
    fs::path record() const { return scratch.path() / "xdg-email.args"; }

    // xdg-email writes its arguments NUL-separated; xdg-mime names a mail program.
    void installMailPrograms() {
        // Writes to a ".part" file and then renames it, so record() appears only once complete,
        // which is what recordedArguments waits for.
        testing_support::FakeCommands::writeExecutable(
            bin() / "xdg-email", "printf '%s\\0' \"$@\" > '" + record().string() + ".part' && /bin/mv '" +
                                     record().string() + ".part' '" + record().string() + "'\n");
        // Any query other than the mailto handler query exits with 9. The expected one prints a
        // desktop entry, so the composer sees a mail program.
        testing_support::FakeCommands::writeExecutable(
            bin() / "xdg-mime", "[ \"$*\" = 'query default x-scheme-handler/mailto' ] || exit 9\necho mail.desktop\n");
    }

    // Waits until xdg-email has run, then splits the file on NUL into one element per argument. If
    // it never ran, the result is empty after a failed expectation.
    std::vector<std::string> recordedArguments() {
        EXPECT_TRUE(waitFor([&] { return fs::exists(record()); })) << "xdg-email never ran";
        std::ifstream in(record(), std::ios::binary);
        std::vector<std::string> args;
        for (std::string field; std::getline(in, field, '\0');) {
            args.push_back(field);
        }
        return args;
    }

    // The services point at fixture members that outlive the form, since TearDown resets the form
    // first. By default there is no daemon service and the subject and description are empty.
    ManagerFeedbackView& make(std::shared_ptr<nvr::OldHttpService> service = nullptr, std::string subject = {},
                              std::string description = {}) {
        ManagerFeedbackView::Services services;
        services.mail = &mail;
        services.clipboard = &clipboard;
        services.panels = &panels;
        services.temporaryDirectory = temporary();
        services.attachmentDirectory = attachments();
        form = std::make_unique<ManagerFeedbackView>(std::move(subject), std::move(description), std::move(service),
                                                     nullptr, services);
        return *form;
    }

    // Writes a 64×48 PNG. The ASSERT only ends this helper, not the calling test.
    static void writePicture(const fs::path& file) {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
    }

    testing_support::TemporaryDirectory scratch;
    // Optional, so the diagnostics test can put the real PATH back.
    std::optional<testing_support::ScopedEnvironment> path;
    // The desktop's composer, with a limit for its xdg-mime query that no wait of these tests comes near (the
    // system composer's 5 s can pass before a fake has run, on a busy machine).
    platform::desktop::XdgMailComposer mail{QStringLiteral("xdg-email"), QStringLiteral("xdg-mime"),
                                            std::chrono::minutes(2)};
    sheet_testing::RecordingClipboard clipboard;
    // The open panel returns the queued `answers` in order and records each request in
    // openRequests.
    feedback_testing::ScriptedPanels panels;
    std::unique_ptr<ManagerFeedbackView> form;
};

TEST_F(ManagerFeedbackViewTest, ANewFormStartsAsABugReportWaitingForADescription) {
    auto& f = make();
    f.show();
    EXPECT_TRUE(f.typeSegment(FeedbackType::bugReport)->isChecked());
    EXPECT_EQ(f.typeSegment(FeedbackType::feedback)->text(), "Feedback");
    EXPECT_EQ(f.typeSegment(FeedbackType::featureRequest)->text(), "Feature Request");
    EXPECT_EQ(f.subjectField()->placeholderText(), "Subject (optional)");
    EXPECT_TRUE(f.stepsBlock()->isVisible());
    EXPECT_TRUE(f.includeLogsToggle()->isChecked());
    EXPECT_TRUE(f.attachButton()->isVisible());
    EXPECT_FALSE(f.removeButton()->isVisible());
    EXPECT_FALSE(f.sendButton()->isEnabled());
    EXPECT_EQ(f.sendButton()->text(), "Send Feedback");
    EXPECT_FALSE(f.systemInfoText()->isVisible());
    EXPECT_GE(f.minimumWidth(), 460);
    EXPECT_GE(f.minimumHeight(), 400);

    // A single blank enables Send, since the description is not trimmed.
    QTest::keyClicks(f.descriptionEditor(), " ");
    EXPECT_TRUE(f.sendButton()->isEnabled()) << "blanks count as a description";

    QTest::mouseClick(f.typeSegment(FeedbackType::feedback), Qt::LeftButton);
    EXPECT_EQ(f.feedbackType(), FeedbackType::feedback);
    EXPECT_FALSE(f.stepsBlock()->isVisible());

    f.systemInfoDisclosure()->click();
    EXPECT_TRUE(f.systemInfoText()->isVisible());
    // The disclosure reveals SystemInfo::current()'s summary.
    EXPECT_EQ(f.systemInfoText()->text().toStdString(), nvr::SystemInfo::current().summary());
}

TEST_F(ManagerFeedbackViewTest, AtItsMinimumSizeNoPartOfTheFormCoversAnotherAndAllCanBeScrolledTo) {
    struct Case {
        const char* what;
        FeedbackType type;
        bool systemInfoOpen;
        bool screenshot;
        QSize size;
    };
    const Case cases[] = {
        {"a bug report", FeedbackType::bugReport, false, false, {460, 400}},
        {"a bug report with everything open", FeedbackType::bugReport, true, true, {460, 400}},
        {"feedback without steps", FeedbackType::feedback, false, false, {460, 400}},
        {"a feature request with the system information", FeedbackType::featureRequest, true, false, {460, 400}},
        {"a bug report with room to spare", FeedbackType::bugReport, true, true, {700, 900}},
    };
    // A long file name, so the screenshot name label has to shorten it within the width.
    const auto picture = scratch.path() / "a-screenshot-with-a-rather-long-file-name-to-shorten.png";
    writePicture(picture);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& f = make();
        f.resize(c.size);
        f.show();
        QTest::mouseClick(f.typeSegment(c.type), Qt::LeftButton);
        f.systemInfoDisclosure()->setChecked(c.systemInfoOpen);
        if (c.screenshot) {
            // Queues the picture as the open panel's answer to the Attach click below.
            panels.answers.push_back(picture);
            QTest::mouseClick(f.attachButton(), Qt::LeftButton);
        }
        QCoreApplication::processEvents();
        // The form must take the requested size, so its minimum can be no larger than 460×400.
        ASSERT_EQ(f.size(), c.size);

        QWidget* content = f.scrollArea()->widget();
        QList<QWidget*> parts;
        for (auto type : nvr::allFeedbackTypes)
            parts << f.typeSegment(type);
        for (auto* label : content->findChildren<QLabel*>())
            if (label->text() == "Description" || label->text() == "Steps to Reproduce")
                parts << label;
        parts << f.subjectField() << f.descriptionEditor() << f.stepsEditor() << f.includeLogsToggle()
              << f.attachButton() << f.screenshotName() << f.removeButton() << f.systemInfoDisclosure()
              << f.systemInfoText() << f.copyButton() << f.exportButton() << f.sendButton();
        QList<QPair<QWidget*, QRect>> shown;
        // Only parts visible within the form are compared, with rectangles mapped into the scroll
        // content's coordinates.
        for (auto* part : parts)
            if (part->isVisibleTo(&f))
                shown.append({part, QRect(part->mapTo(content, QPoint(0, 0)), part->size())});
        ASSERT_GE(shown.size(), 9);
        int bottom = 0;
        // Each pair of shown parts is compared once (j > i) for overlap. Each part must also keep
        // its least height and stay within the viewport's width.
        for (int i = 0; i < shown.size(); ++i) {
            const auto& [part, area] = shown[i];
            SCOPED_TRACE(part->metaObject()->className() + std::string(" ") + part->objectName().toStdString());
            // Not below its least height: the one it was given, else the one it asks for.
            const int least = part->minimumHeight() > 0 ? part->minimumHeight() : part->minimumSizeHint().height();
            EXPECT_GE(area.height(), least) << "squeezed";
            EXPECT_GE(area.left(), 0);
            EXPECT_LE(area.right(), f.scrollArea()->viewport()->width() - 1) << "cut off at the side";
            for (int j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(area.intersects(shown[j].second))
                    << "covers a " << shown[j].first->metaObject()->className() << " at " << shown[j].second.y();
            bottom = std::max(bottom, area.bottom());
        }
        EXPECT_GE(f.descriptionEditor()->height(), 80);
        if (c.type == FeedbackType::bugReport)
            EXPECT_GE(f.stepsEditor()->height(), 60);
        // What does not fit is reached by scrolling.
        EXPECT_GT(content->height(), bottom);
        // The scroll range equals the content's overflow past the viewport, or 0 when everything
        // fits.
        EXPECT_EQ(f.scrollArea()->verticalScrollBar()->maximum(),
                  std::max(0, content->height() - f.scrollArea()->viewport()->height()));
        // Destroyed so each case starts from a new form.
        form.reset();
    }
}

TEST_F(ManagerFeedbackViewTest, TheFormComposesFromWhatWasTypedAndTheRecentLogs) {
    const std::string marker = "[W] feedback-form-marker " + std::to_string(::getpid());
    // Appended to the shared log buffer before the form is made. The body's Recent Logs section
    // must then contain it.
    nvr::LogBuffer::shared().append(marker);
    auto& f = make(nullptr, "Crash", "It fell over");
    f.stepsEditor()->setPlainText("open it");
    EXPECT_EQ(f.composedSubject(), "Bug: Crash");
    auto body = f.composedBody();
    // rfind(…, 0) == 0 checks that the body starts with these sections in this order.
    EXPECT_EQ(
        body.rfind("--- Description ---\nIt fell over\n\n--- Steps to Reproduce ---\nopen it\n\n--- System Info ---\n" +
                       nvr::SystemInfo::current().summary() + "\n\n--- Recent Logs ---\n",
                   0),
        0u);
    EXPECT_NE(body.find(marker), std::string::npos);

    // Turning logs off and switching to a feature request drops the Recent Logs and Steps
    // sections. The steps text stays in its editor, and the subject prefix follows the type.
    f.includeLogsToggle()->click();
    QTest::mouseClick(f.typeSegment(FeedbackType::featureRequest), Qt::LeftButton);
    body = f.composedBody();
    EXPECT_EQ(body.find("--- Recent Logs ---"), std::string::npos);
    EXPECT_EQ(body.find("--- Steps to Reproduce ---"), std::string::npos) << "steps stay only in the editor";
    EXPECT_EQ(f.stepsToReproduce(), "open it");
    EXPECT_EQ(f.composedSubject(), "Feature Request: Crash");
}

TEST_F(ManagerFeedbackViewTest, WithAMailProgramTheReportAndAScreenshotCopyGoToXdgEmail) {
    installMailPrograms();
    const auto picked = temporary() / "Screen Shot.png";
    writePicture(picked);
    panels.answers.push_back(picked);

    auto& f = make(nullptr, "Oops", "Broken");
    f.show();
    // Finding a mail program (the xdg-mime query) finishes later, so this polls until
    // hasMailClient has a value. With a mail program, Copy and Export are hidden.
    ASSERT_TRUE(waitFor([&] { return f.hasMailClient().has_value(); }));
    EXPECT_EQ(f.hasMailClient(), true);
    EXPECT_FALSE(f.copyButton()->isVisible());
    EXPECT_FALSE(f.exportButton()->isVisible());

    QTest::mouseClick(f.attachButton(), Qt::LeftButton);
    ASSERT_EQ(panels.openRequests.size(), 1u);
    // The open panel asks only for PNG, JPEG, HEIC and TIFF images.
    EXPECT_EQ(panels.openRequests[0].mimeTypes, QStringList({"image/png", "image/jpeg", "image/heic", "image/tiff"}));
    EXPECT_EQ(f.screenshotURL(), picked);
    EXPECT_EQ(f.screenshotName()->fullText(), "Screen Shot.png");
    EXPECT_TRUE(f.removeButton()->isVisible());
    EXPECT_FALSE(f.attachButton()->isVisible());

    const auto subject = f.composedSubject();
    const auto body = f.composedBody();
    QTest::mouseClick(f.sendButton(), Qt::LeftButton);
    const auto args = recordedArguments();
    // The expected arguments are --utf8, --subject and the subject, --body and the body, --attach
    // and the file, and last the recipient.
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[0], "--utf8");
    EXPECT_EQ(args[1], "--subject");
    EXPECT_EQ(args[2], subject);
    EXPECT_EQ(args[3], "--body");
    EXPECT_EQ(args[4], body);
    EXPECT_EQ(args[5], "--attach");
    // The attachment is a re-encoded copy in the attachment folder named "feedback-screenshot-…",
    // not the picked file.
    const fs::path attached = args[6];
    EXPECT_EQ(attached.parent_path(), attachments());
    EXPECT_EQ(attached.filename().string().rfind("feedback-screenshot-", 0), 0u);
    EXPECT_TRUE(fs::exists(attached)) << "the re-encoded copy is kept";
    EXPECT_EQ(args[7], nvr::supportEmail);
    // When xdg-email takes the report, nothing is copied to the clipboard.
    EXPECT_TRUE(clipboard.texts.empty());
    EXPECT_FALSE(f.isSending());
    EXPECT_EQ(f.sendButton()->text(), "Send Feedback");
    // A screenshot from the temporary directory is not kept; the form still names it.
    EXPECT_FALSE(fs::exists(picked));
    EXPECT_EQ(f.screenshotURL(), picked);
}

TEST_F(ManagerFeedbackViewTest, OnlyAScreenshotInsideTheTemporaryDirectoryIsRemovedAfterSending) {
    installMailPrograms();
    fs::create_directories(scratch.path() / "tmpfoo");
    const std::vector<std::pair<fs::path, bool>> cases = {
        {temporary() / "inside.png", true},
        {scratch.path() / "tmpfoo" / "sibling.png", false},
        {scratch.path() / "elsewhere.png", false},
    };
    for (const auto& [picked, removed] : cases) {
        SCOPED_TRACE(picked.string());
        // Removes the previous round's record, so recordedArguments waits for this round's run.
        fs::remove(record());
        writePicture(picked);
        panels.answers.push_back(picked);
        auto& f = make(nullptr, "", "d");
        QTest::mouseClick(f.attachButton(), Qt::LeftButton);
        // Sends without showing the form.
        f.sendFeedback();
        recordedArguments();
        EXPECT_EQ(fs::exists(picked), !removed);
    }
}

TEST_F(ManagerFeedbackViewTest, WithoutAMailProgramTheReportGoesToTheClipboard) {
    // No xdg-email: only the clipboard; the screenshot stays where it is.
    const auto picked = temporary() / "shot.png";
    writePicture(picked);
    panels.answers.push_back(picked);
    auto& f = make(nullptr, "S", "D");
    f.show();
    EXPECT_TRUE(f.copyButton()->isVisible());
    EXPECT_TRUE(f.exportButton()->isVisible());
    QTest::mouseClick(f.attachButton(), Qt::LeftButton);

    QTest::mouseClick(f.sendButton(), Qt::LeftButton);
    ASSERT_EQ(clipboard.texts.size(), 1u);
    // Without a mail program, the clipboard gets "Subject: " and the subject, a blank line, then
    // the body.
    EXPECT_EQ(clipboard.texts[0].toStdString(), "Subject: Bug: S\n\n" + f.composedBody());
    EXPECT_TRUE(fs::exists(picked));
    // No record means xdg-email never ran.
    EXPECT_FALSE(fs::exists(record()));

    QTest::mouseClick(f.copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard.texts.size(), 2u);

    // Remove only clears the form's choice and brings back Attach.
    QTest::mouseClick(f.removeButton(), Qt::LeftButton);
    EXPECT_FALSE(f.screenshotURL().has_value());
    EXPECT_TRUE(f.attachButton()->isVisible());
    EXPECT_TRUE(fs::exists(picked)) << "Remove leaves the file alone";
}

// showReport follows the export sheet and becomes false however that sheet closes.
TEST_F(ManagerFeedbackViewTest, ViewExportOpensTheReportUntilItIsDone) {
    auto& f = make(nullptr, "S", "D");
    f.show();
    QTest::mouseClick(f.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(f.showReport());
    ASSERT_NE(f.reportSheet(), nullptr);
    EXPECT_EQ(f.reportSheet()->subject(), f.composedSubject());
    EXPECT_EQ(f.reportSheet()->reportBody(), f.composedBody());
    QTest::mouseClick(f.reportSheet()->doneButton(), Qt::LeftButton);
    EXPECT_FALSE(f.showReport());

    QTest::mouseClick(f.exportButton(), Qt::LeftButton);
    ASSERT_TRUE(f.showReport());
    QTest::keyClick(f.reportSheet(), Qt::Key_Escape);
    EXPECT_FALSE(f.showReport()) << "closing the sheet any other way also clears the flag";
}

TEST_F(ManagerFeedbackViewTest, WithoutADaemonClientTheFormWarnsOnceAndHasNoDiagnostics) {
    // Collects the log lines added after this point.
    testing_support::LogLinesSince since;
    auto& f = make();
    f.show();
    // Without a service the fetch still completes, with no diagnostics.
    ASSERT_TRUE(waitFor([&] { return f.diagnosticsFetched(); }));
    // Showing the form again must not log the warning a second time.
    f.hide();
    f.show();
    QCoreApplication::processEvents();
    const auto lines = since.added();
    const auto warnings = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("[W] ", 0) == 0 &&
               line.find("no daemon NVRService \u2014 diagnostics omitted from feedback") != std::string::npos;
    });
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(f.composedBody().find("--- Daemon NVR Diagnostics ---"), std::string::npos);
}

TEST_F(ManagerFeedbackViewTest, TheDaemonsDiagnosticsComeFromItsServiceWhenTheFetchSucceeds) {
    struct Case {
        const char* name;
        int status;
        std::string reply;
        std::string diagnostics;
    };
    const std::vector<Case> cases = {
        {"success", 200, R"({"b":1,"a":"x"})", "{\n  \"a\" : \"x\",\n  \"b\" : 1\n}"},
        {"server error", 500, R"({"message":"boom"})", ""},
    };
    path.reset(); // openssl makes the test certificate
    // Made before the loop, so it outlives every service built inside it.
    platform::EventLoopGroup group{1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An HTTPS fake daemon with a self-signed IP certificate, answering the diagnostics route
        // with the case's status and body.
        testing_support::FakeRecorder daemon(testing_support::TestCertificates::shared().selfSignedIp);
        daemon.on("GET", "/vtnvr/system/error", testing_support::FakeRecorder::json(c.status, c.reply));
        auto settings = manager::ManagerEnvironment::daemonServiceSettings(daemon.port());
        settings.eventLoopGroup = &group;
        auto service = nvr::OldHttpService::make(settings);

        auto& f = make(service, "", "D");
        f.show();
        ASSERT_TRUE(waitFor([&] { return f.diagnosticsFetched(); }));
        // Showing the form triggers exactly one diagnostics request.
        EXPECT_EQ(daemon.requests("GET", "/vtnvr/system/error").size(), 1u);
        EXPECT_EQ(f.daemonDiagnostics(), c.diagnostics);
        const auto body = f.composedBody();
        const bool hasSection =
            body.find("--- Daemon NVR Diagnostics ---\n" + c.diagnostics + "\n\n" + kReplyTo) != std::string::npos;
        EXPECT_EQ(hasSection, !c.diagnostics.empty());
        // The form is destroyed while this round's fake daemon and service still exist.
        form.reset();
    }
}

} // namespace
