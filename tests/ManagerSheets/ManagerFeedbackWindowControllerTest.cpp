// The feedback window: a new form only when the window is not on screen (never shown, closed, minimized),
// the client handed to each new form, the frame kept in the settings and restored, never below the
// minimum size, and the e-mail program asked for again each time the window becomes active.

#include "SheetTestSupport.hpp"

#include "NvrLogUI/FeedbackTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"
#include "support/SafetyNet.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"
#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>

namespace {

using manager::ManagerFeedbackView;
using manager::ManagerFeedbackWindowController;
using sheet_testing::waitFor;
using testing_support::safetyNetMs;

class ManagerFeedbackWindowControllerTest : public sheet_testing::QtMainThreadTest {
protected:
    // Every controller built here gets pointers to the fixture's own members, so it must be
    // destroyed before the fixture. A null `mail` falls back to `noMail`, which answers "no e-mail
    // program" at once without running a command. Both the settings file and the form's
    // directories sit in the fixture's scratch directory.
    std::unique_ptr<ManagerFeedbackWindowController> make(platform::desktop::MailComposer* mail = nullptr) {
        ManagerFeedbackWindowController::Options options;
        options.settingsFile = settingsFile();
        options.services.mail = mail ? mail : &noMail;
        options.services.clipboard = &clipboard;
        options.services.panels = &panels;
        options.services.temporaryDirectory = scratch.path();
        options.services.attachmentDirectory = scratch.path();
        return std::make_unique<ManagerFeedbackWindowController>(options);
    }
    // The file lies in a new temporary directory for each test, so no test starts with a kept
    // frame unless it writes one itself.
    QString settingsFile() const { return QString::fromStdString((scratch.path() / "settings.ini").string()); }
    // A second QSettings on the same file reads back the rectangle the controller stored under
    // this key.
    QRect storedFrame() const {
        return QSettings(settingsFile(), QSettings::IniFormat).value("ManagerFeedbackWindow").toRect();
    }

    // A daemon client on a port where nothing listens: a form's diagnostics request fails at once.
    std::shared_ptr<nvr::OldHttpService> client(std::int64_t port) {
        // Ports 1 to 4 are used by the tests, and each call makes a separate client.
        auto settings = manager::ManagerEnvironment::daemonServiceSettings(port);
        // The requests run on the fixture's one-thread group, which must outlive every client.
        settings.eventLoopGroup = &group;
        // The fixture keeps one reference to each client so that TearDown can tell from
        // `use_count()` when nothing else holds it.
        clients.push_back(nvr::OldHttpService::make(settings));
        return clients.back();
    }

    // A replaced form's diagnostics request goes on after the form is gone: every request has ended (and let
    // go of its client) before the clients and their event loop go away.
    void TearDown() override {
        // This is an EXPECT rather than an ASSERT, so the clients are still cleared and the base
        // TearDown still runs after a timeout.
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c.use_count() == 1; });
        }));
        // The last references go while `group` still exists.
        clients.clear();
        // The base class then runs the deferred deletes and posted steps and resets the
        // main-thread executor.
        QtMainThreadTest::TearDown();
    }

    testing_support::TemporaryDirectory scratch;
    sheet_testing::NoMailComposer noMail;
    sheet_testing::RecordingClipboard clipboard;
    feedback_testing::ScriptedPanels panels;
    // `group` is declared before `clients`, so it is destroyed after them.
    platform::EventLoopGroup group{1};
    std::vector<std::shared_ptr<nvr::OldHttpService>> clients;
};

TEST_F(ManagerFeedbackWindowControllerTest, FirstShowOpensTheWindowWithANewFormAndTheHeldClient) {
    auto controller = make();
    auto* window = controller->window();
    EXPECT_FALSE(window->isVisible()) << "made hidden";
    EXPECT_EQ(window->windowTitle(), "Send Feedback");
    // The minimum of 460 by 400 is also the size a kept frame is enlarged to.
    EXPECT_EQ(window->minimumSize(), QSize(460, 400));

    const auto service = client(1);
    // The client is only held here; it reaches a form when `show()` makes one.
    controller->setNvrService(service);
    controller->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, safetyNetMs));
    EXPECT_TRUE(controller->isWindowOnScreen());
    // With no kept frame, the window opens at its first size of 520 by 500.
    EXPECT_EQ(window->size(), QSize(520, 500));
    ASSERT_NE(controller->form(), nullptr);
    EXPECT_EQ(controller->form()->nvrService(), service);
    EXPECT_EQ(controller->form()->subject(), "");
    EXPECT_EQ(controller->form()->description(), "");
}

TEST_F(ManagerFeedbackWindowControllerTest, ShowWhileOnScreenKeepsTheFormAndItsClient) {
    auto controller = make();
    const auto first = client(1);
    controller->setNvrService(first);
    controller->show();
    auto* form = controller->form();
    form->descriptionEditor()->setPlainText("half written");

    // The new client is held by the controller, but the form already on screen keeps `first`.
    controller->setNvrService(client(2));
    controller->show();
    EXPECT_EQ(controller->form(), form);
    EXPECT_EQ(controller->form()->description(), "half written");
    EXPECT_EQ(controller->form()->nvrService(), first);
}

TEST_F(ManagerFeedbackWindowControllerTest, ClosedOrMinimizedWindowsGetANewEmptyForm) {
    // Each way takes the window off the screen differently, but both must lead to a new form on
    // the next show.
    const std::vector<std::pair<const char*, std::function<void(QWidget*)>>> ways = {
        {"closed", [](QWidget* w) { w->close(); }},
        {"minimized", [](QWidget* w) { w->showMinimized(); }},
    };
    for (const auto& [name, takeAway] : ways) {
        SCOPED_TRACE(name);
        auto controller = make();
        controller->show();
        // A QPointer turns null when its object is destroyed, which is how the old form's deletion
        // is seen.
        QPointer<ManagerFeedbackView> old = controller->form();
        old->descriptionEditor()->setPlainText("typed");
        // Choosing the feedback type here lets the `bugReport` check below prove that the new form
        // starts from its default.
        old->typeSegment(nvr::FeedbackType::feedback)->click();

        takeAway(controller->window());
        EXPECT_FALSE(controller->isWindowOnScreen());
        const auto second = client(3);
        controller->setNvrService(second);
        controller->show();
        EXPECT_TRUE(controller->isWindowOnScreen());
        EXPECT_FALSE(controller->window()->isMinimized());
        ASSERT_NE(controller->form(), nullptr);
        EXPECT_NE(controller->form(), old.data());
        // The check follows `show()` directly, so the replaced form is already destroyed when
        // `show()` returns.
        EXPECT_TRUE(old.isNull()) << "the old form is gone";
        EXPECT_EQ(controller->form()->description(), "");
        EXPECT_EQ(controller->form()->feedbackType(), nvr::FeedbackType::bugReport);
        EXPECT_EQ(controller->form()->nvrService(), second);
    }
}

TEST_F(ManagerFeedbackWindowControllerTest, TheFrameIsKeptAcrossClosingAndClampedToTheMinimum) {
    {
        auto controller = make();
        controller->show();
        controller->window()->setGeometry(QRect(40, 50, 700, 510));
        // Closing stores the frame; the check below reads the stored value directly from the file.
        controller->window()->close();
        EXPECT_EQ(storedFrame(), QRect(40, 50, 700, 510));
        controller->show();
        EXPECT_EQ(controller->window()->geometry(), QRect(40, 50, 700, 510)) << "reopened with the same frame";
    }
    {
        auto controller = make();
        controller->show();
        EXPECT_EQ(controller->window()->geometry(), QRect(40, 50, 700, 510)) << "restored in a new process";
    }
    // A kept 300 by 200 is below the minimum, so its position (10, 20) is kept and its size grows
    // to 460 by 400.
    QSettings(settingsFile(), QSettings::IniFormat).setValue("ManagerFeedbackWindow", QRect(10, 20, 300, 200));
    {
        auto controller = make();
        controller->show();
        EXPECT_EQ(controller->window()->geometry(), QRect(10, 20, 460, 400)) << "enlarged to the minimum";
    }
}

TEST_F(ManagerFeedbackWindowControllerTest, AWindowOpensCentredAndEntirelyOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto controller = make();
        controller->show();
        EXPECT_EQ(controller->window()->size(), QSize(520, 500));
        // A tolerance of 2 allows for rounding of the centres of even and odd sizes.
        EXPECT_LE((controller->window()->frameGeometry().center() - available.center()).manhattanLength(), 2)
            << "without a kept frame (and without an active window) it opens in the middle of the screen";
    }
    // A kept frame is the content's; the window's frame adds the decoration around it.
    const QSize size(500, 420);
    struct Case {
        const char* what;
        QRect kept;
        std::function<void(const QWidget&)> check;
    };
    // Each case stores a frame and then checks placement. One frame starts 90 to the left of and
    // 30 above the available area, so its outer frame moves to the area's top left. Another starts
    // at the area's bottom right, so its outer frame moves back to end there. One is larger than
    // the area, so the window fills the area. The last lies inside, so it is restored unchanged.
    const Case cases[] = {
        {"above and left", QRect(available.topLeft() - QPoint(90, 30), size),
         [&](const QWidget& w) {
             EXPECT_EQ(w.frameGeometry().topLeft(), available.topLeft());
             EXPECT_EQ(w.size(), size);
         }},
        {"below and right", QRect(available.bottomRight(), size),
         [&](const QWidget& w) {
             EXPECT_EQ(w.frameGeometry().bottomRight(), available.bottomRight());
             EXPECT_EQ(w.size(), size);
         }},
        {"larger than the screen", QRect(available.topLeft(), available.size() + QSize(50, 60)),
         [&](const QWidget& w) { EXPECT_EQ(w.frameGeometry(), available); }},
        {"inside", QRect(available.topLeft() + QPoint(27, 29), size),
         [&](const QWidget& w) { EXPECT_EQ(w.geometry(), QRect(available.topLeft() + QPoint(27, 29), size)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The frame is written before `make()`, so the new controller reads it on its first show.
        QSettings(settingsFile(), QSettings::IniFormat).setValue("ManagerFeedbackWindow", c.kept);
        auto controller = make();
        controller->show();
        c.check(*controller->window());
        // Whatever the case, the whole decorated frame ends up within the available area.
        EXPECT_TRUE(available.contains(controller->window()->frameGeometry()));
    }
}

TEST_F(ManagerFeedbackWindowControllerTest, EachActivationOfTheWindowAsksAgainForAnEmailProgram) {
    // xdg-mime names whatever mail handler the test has written down when it is asked.
    testing_support::FakeCommands fakes;
    const auto handler = fakes.folder() / "handler";
    // The fake xdg-mime prints the contents of the handler file, so the test changes the answer by
    // rewriting the file.
    const auto mimeQuery = "cat '" + handler.string() + "'\n";
    auto setHandler = [&](const std::string& name) { std::ofstream(handler) << name << '\n'; };
    platform::desktop::XdgMailComposer mail(QString::fromStdString(fakes.writeRecorded("xdg-email", "exit 0\n")),
                                            QString::fromStdString(fakes.writeRecorded("xdg-mime", mimeQuery)),
                                            std::chrono::minutes(10));
    // An empty handler makes the first check report no e-mail program.
    setHandler("");
    auto controller = make(&mail);
    controller->show();
    QWidget& window = *controller->window();
    // The first check is asked for when the window becomes active, so the test waits for
    // activation before reading the form.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, safetyNetMs));
    ManagerFeedbackView& form = *controller->form();
    ASSERT_NE(form.parentWidget(), nullptr) << "the form sits inside the window, as in the program";
    // Every check asked for so far has answered, the last one with `hasMail`.
    auto settlesOn = [&](bool hasMail) {
        return waitFor([&] { return !form.isCheckingMailClient() && form.hasMailClient() == hasMail; });
    };
    ASSERT_TRUE(settlesOn(false));
    // Without an e-mail program, the form offers copying instead.
    EXPECT_TRUE(form.copyButton()->isVisible());

    // The window loses and regains the activation the way Qt delivers it from the window system.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    // A second top-level window gives the activation somewhere else to go.
    other.show();
    auto activate = [](QWidget& w) {
        w.activateWindow();
        return QTest::qWaitForWindowActive(&w, safetyNetMs);
    };
    // Each time, the answer changes while the window is in the background and no check runs.
    const std::pair<const char*, bool> handlers[] = {{"mail.desktop", true}, {"", false}, {"evolution.desktop", true}};
    for (const auto& [name, hasMail] : handlers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(activate(other));
        // No check is running while the file changes, so the new answer can only come from the
        // next activation.
        ASSERT_FALSE(form.isCheckingMailClient());
        setHandler(name);
        ASSERT_TRUE(activate(window));
        ASSERT_TRUE(settlesOn(hasMail)) << "the activated window did not ask again";
        EXPECT_EQ(form.copyButton()->isVisible(), !hasMail);
        EXPECT_EQ(form.exportButton()->isVisible(), !hasMail);
    }

    // An activation while a check is still out: the check asked for later has the last word.
    std::optional<testing_support::ReleaseGate> gate(std::in_place, fakes.folder() / "gate");
    const auto started = fakes.folder() / "started";
    // The rewritten script reads the handler first, marks `started`, and only then blocks on the
    // gate. The first check therefore captures "evolution.desktop", the answer from the loop,
    // which means true. After the handler is emptied, the second activation's check captures
    // false. Once both are released, the form must show false, the later check's answer.
    fakes.writeRecorded("xdg-mime", "answer=$(cat '" + handler.string() + "')\necho >> '" + started.string() + "'\n" +
                                        gate->waitLine() + "echo \"$answer\"\n");
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(activate(window));
    // Waiting for `started` guarantees that the first check read the handler before it is emptied.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(started); })) << "the first check never ran";
    setHandler("");
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(activate(window));
    // However many checks the activations asked for, none waits any longer.
    gate.reset();
    ASSERT_TRUE(settlesOn(false));
    EXPECT_TRUE(form.copyButton()->isVisible());
}

TEST(FeedbackWindowFrameTest, FrameInsideMovesTheLeastDistance) {
    // The area covers x from 0 to 999 and y from 30 to 729.
    const QRect area(0, 30, 1000, 700);
    // The frame is moved right by 20 and down by 30. Its size stays the same.
    EXPECT_EQ(manager::frameInside(QRect(-20, 0, 500, 400), area), QRect(0, 30, 500, 400));
    // The right edge would be at 1399, so the frame moves left by 400 to x 500. The bottom would
    // be at 999, so it moves up by 270 to y 330.
    EXPECT_EQ(manager::frameInside(QRect(900, 600, 500, 400), area), QRect(500, 330, 500, 400));
    EXPECT_EQ(manager::frameInside(QRect(10, 40, 500, 400), area), QRect(10, 40, 500, 400));
    // A frame larger than the area in both directions becomes the area itself.
    EXPECT_EQ(manager::frameInside(QRect(-5, -5, 1200, 800), area), area);
}

TEST(FeedbackWindowFrameTest, TheFirstPlacementPutsTheWholeFrameOnTheScreenWhereverTheMainWindowIs) {
    // An 800-pixel screen, a window manager's title bar and borders, the window's first size.
    const QRect available(0, 0, 1280, 800);
    // With these margins the whole frame is 522 by 525, larger than the content's 520 by 500.
    const QMargins frame(1, 20, 1, 5);
    const QSize size(520, 500);
    // The main window's frame is 562 by 603. Placed at y 197 (800 minus 603), it touches the
    // bottom of the 800-pixel screen.
    const QSize mainFrame(562, 603);
    struct Case {
        const char* what;
        std::optional<QRect> anchor;
        bool centred; // the frame's centre is the main window's
    };
    const Case cases[] = {
        {"no main window: the middle of the screen", std::nullopt, true},
        {"main window in the middle", QRect(QPoint(360, 100), mainFrame), true},
        {"main window at the bottom edge", QRect(QPoint(300, 800 - 603), mainFrame), true},
        {"main window just past the bottom", QRect(QPoint(300, 800 - 603 + 20), mainFrame), false},
        {"main window mostly below the screen", QRect(QPoint(300, 700), mainFrame), false},
        {"main window below and right of the screen", QRect(QPoint(1200, 780), mainFrame), false},
        {"main window above and left of the screen", QRect(QPoint(-400, -500), mainFrame), false},
        {"main window on the right edge", QRect(QPoint(1280 - 562, 0), mainFrame), true},
        {"main window larger than the screen", QRect(QPoint(-10, -10), QSize(1400, 900)), false},
        {"main window smaller than the feedback window", QRect(QPoint(1000, 700), QSize(200, 100)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect content = manager::firstPlacement(size, frame, c.anchor, available);
        EXPECT_EQ(content.size(), size);
        const QRect whole = content.marginsAdded(frame);
        EXPECT_TRUE(available.contains(whole))
            << "frame " << whole.x() << "," << whole.y() << " to " << whole.right() << "," << whole.bottom();
        const QPoint middle = c.anchor ? c.anchor->center() : available.center();
        // Cases marked not centred are only checked for lying on the screen, not for where their
        // centre falls.
        if (c.centred) {
            // A tolerance of 1 allows for halving odd sizes.
            EXPECT_LE((whole.center() - middle).manhattanLength(), 1);
        }
    }
    // A frame larger than the screen fills it.
    EXPECT_EQ(manager::firstPlacement(QSize(1400, 900), frame, std::nullopt, available).marginsAdded(frame), available);
}

TEST_F(ManagerFeedbackWindowControllerTest, TheSharedWindowIsDeletedWhenTheEventLoopEnds) {
    // Deleted any later, with the application object, the window would go after the state that widgets share.
    QPointer<QWidget> window = ManagerFeedbackWindowController::shared().window();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(ManagerFeedbackWindowController::shared().window(), window.data()) << "one for the process";
    // The quit is queued, so `exec()` starts the loop and returns at once. The window's deletion
    // at the end of the loop is seen through the QPointer.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
    EXPECT_TRUE(window.isNull());
    // Asked for again (nothing in the program does), it is made anew.
    EXPECT_NE(ManagerFeedbackWindowController::shared().window(), nullptr);
}

TEST_F(ManagerFeedbackWindowControllerTest, PrefilledFormsCarryTheTextsButNoClient) {
    auto controller = make();
    const auto service = client(4);
    controller->setNvrService(service);
    // The texts go into a new form, unlike `show()`, which hands the held client to a new form.
    controller->showPrefilled("Crash on start", "It quit");
    ASSERT_NE(controller->form(), nullptr);
    EXPECT_EQ(controller->form()->subject(), "Crash on start");
    EXPECT_EQ(controller->form()->subjectField()->text(), "Crash on start");
    EXPECT_EQ(controller->form()->description(), "It quit");
    // The prefilled form has no client, although the controller holds one.
    EXPECT_EQ(controller->form()->nvrService(), nullptr);
    EXPECT_EQ(controller->nvrService(), service) << "the held client is neither used nor changed";
    // Even without a client, the form reaches the state where its diagnostics count as fetched.
    // The test waits for it before ending.
    ASSERT_TRUE(waitFor([&] { return controller->form()->diagnosticsFetched(); }));
}

} // namespace
