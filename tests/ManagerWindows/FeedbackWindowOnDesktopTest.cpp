// The feedback window on a real X server with a window manager (tests/support/with-window-manager inside
// xvfb-run): where it comes up, with its title bar, and that an e-mail program check that has not answered
// yet never holds up the window or the event loop.

#include "ManagerWindows/DesktopTesting.hpp"

#include "NvrLogUI/FeedbackTestSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using manager::ManagerFeedbackWindowController;
using sheet_testing::waitFor;

class FeedbackWindowOnDesktopTest : public desktop_testing::DesktopTest {
protected:
    std::unique_ptr<ManagerFeedbackWindowController> make(platform::desktop::MailComposer* mail = nullptr) {
        static sheet_testing::NoMailComposer noMail;
        ManagerFeedbackWindowController::Options options;
        options.settingsFile = QString::fromStdString((scratch.path() / "settings.ini").string());
        options.services.mail = mail ? mail : &noMail;
        options.services.clipboard = &clipboard;
        options.services.panels = &panels;
        options.services.temporaryDirectory = scratch.path();
        options.services.attachmentDirectory = scratch.path();
        return std::make_unique<ManagerFeedbackWindowController>(options);
    }

    void keepFrame(const QRect& frame) {
        QSettings((QString::fromStdString((scratch.path() / "settings.ini").string())), QSettings::IniFormat)
            .setValue("ManagerFeedbackWindow", frame);
    }

    testing_support::TemporaryDirectory scratch;
    sheet_testing::RecordingClipboard clipboard;
    feedback_testing::ScriptedPanels panels;
};

TEST_F(FeedbackWindowOnDesktopTest, WithoutAKeptFrameTheWindowOpensCentredOverTheMainWindow) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(available.left() + 300, available.top() + 200, 800, 600);
    ASSERT_TRUE(showActiveMain(main));

    auto controller = make();
    controller->show();
    QWidget& window = *controller->window();
    ASSERT_TRUE(waitFor([&] { return framed(window); }));
    // Whatever the window manager did, the title bar ends up on the screen.
    ASSERT_TRUE(waitFor([&] { return available.contains(window.frameGeometry()); })) << frameText(window);
    const QPoint offset = window.frameGeometry().center() - main.frameGeometry().center();
    // Centred up to the title bar's height, which was not known before the window manager framed it.
    EXPECT_LE(std::abs(offset.x()), 4);
    EXPECT_LE(std::abs(offset.y()), window.frameGeometry().height() - window.geometry().height());
}

TEST_F(FeedbackWindowOnDesktopTest, OverAMainWindowNearTheScreensEdgeTheWholeFrameIsOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize mainSize(560, 578);
    const QPoint cases[] = {
        {available.left() + 300, available.bottom() - mainSize.height()}, // its lower border at the bottom
        {available.left() + 300, available.bottom() - mainSize.height() + 60},
        {available.left() + 300, available.bottom() - 200},  // mostly below the screen
        {available.right() - 200, available.bottom() - 200}, // below and to the right
        {available.left(), available.top()},
    };
    for (const QPoint& at : cases) {
        SCOPED_TRACE(std::to_string(at.x()) + "," + std::to_string(at.y()));
        std::filesystem::remove(scratch.path() / "settings.ini"); // no kept frame: the first placement
        QWidget main;
        main.resize(mainSize);
        ASSERT_TRUE(showActiveMain(main));
        main.move(at); // where the user dragged it
        ASSERT_TRUE(waitFor([&] { return main.frameGeometry().topLeft() == at; }));
        const QRect mainFrame = main.frameGeometry();
        const QMargins mainMargins(main.geometry().left() - mainFrame.left(), main.geometry().top() - mainFrame.top(),
                                   mainFrame.right() - main.geometry().right(),
                                   mainFrame.bottom() - main.geometry().bottom());

        auto controller = make();
        controller->show();
        QWidget& window = *controller->window();
        // Placed before the window manager frames it, for a frame like the main window's.
        const QRect expected = window.geometry().marginsAdded(mainMargins);
        EXPECT_TRUE(available.contains(expected))
            << "placed for a frame from " << expected.y() << " to " << expected.bottom();
        ASSERT_TRUE(waitFor([&] { return framed(window) && window.isActiveWindow(); }));
        ASSERT_TRUE(waitFor([&] { return available.contains(window.frameGeometry()); }))
            << "frame from " << window.frameGeometry().y() << " to " << window.frameGeometry().bottom();
        EXPECT_EQ(window.size(), QSize(520, 500));
        window.close();
    }
}

TEST_F(FeedbackWindowOnDesktopTest, AKeptFrameOffTheScreenComesBackEntirelyOntoIt) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize size(520, 500);
    const QRect kept[] = {
        QRect(QPoint(available.left(), available.top()), size),  // its title bar above the screen
        QRect(available.topLeft() - QPoint(200, 100), size),     // above and to the left
        QRect(available.bottomRight() - QPoint(100, 100), size), // mostly below and to the right
        QRect(available.topLeft() + QPoint(100, 120), size),     // inside: stays where it was
    };
    for (const auto& frame : kept) {
        SCOPED_TRACE(std::to_string(frame.x()) + "," + std::to_string(frame.y()));
        keepFrame(frame);
        auto controller = make();
        controller->show();
        QWidget& window = *controller->window();
        ASSERT_TRUE(waitFor([&] { return framed(window); }));
        ASSERT_TRUE(waitFor([&] { return available.contains(window.frameGeometry()); })) << frameText(window);
        EXPECT_EQ(window.size(), size);
        if (available.contains(frame.adjusted(0, -100, 0, 0))) {
            EXPECT_EQ(window.geometry(), frame) << "a frame on the screen is not moved";
        }
        window.close();
    }
}

TEST_F(FeedbackWindowOnDesktopTest, ASlowEmailProgramCheckNeverHoldsUpTheWindowOrTheEventLoop) {
    // Mail programs alone in PATH, whose handler query answers only once the test lets it.
    testing_support::FakeCommands fakes;
    testing_support::ReleaseGate gate(fakes.folder() / "gate");
    fakes.writeRecorded("xdg-email", "exit 0\n");
    fakes.writeRecorded("xdg-mime", gate.waitLine() + "echo mail.desktop\n");
    testing_support::ScopedEnvironment path("PATH", fakes.binFolder().string());
    // Its limit is longer than all of this test's waits together: only a check that held the event loop up
    // until it ran out would see it.
    platform::desktop::XdgMailComposer mail(QStringLiteral("xdg-email"), QStringLiteral("xdg-mime"),
                                            std::chrono::minutes(2));

    auto controller = make(&mail);
    controller->show();
    QWidget& window = *controller->window();
    // While the query is held, the window comes up and is framed, and the event loop keeps turning.
    ASSERT_TRUE(waitFor([&] { return framed(window) && window.isActiveWindow(); }));
    ASSERT_TRUE(waitFor([&] { return fakes.calls("xdg-mime").size() == 1; })) << "the check never started";
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    ASSERT_TRUE(waitFor([&] { return ticks >= 3; }));
    EXPECT_FALSE(controller->form()->hasMailClient().has_value()) << "the window is there before the answer";

    gate.release();
    ASSERT_TRUE(waitFor([&] { return controller->form()->hasMailClient().has_value(); }));
    EXPECT_EQ(controller->form()->hasMailClient(), true);
    EXPECT_FALSE(controller->form()->copyButton()->isVisible());
    // Showing and activating the window each ask again once the answer before is in; the later queries wait
    // at the gate until the window goes.
    for (const auto& call : fakes.calls("xdg-mime")) {
        EXPECT_EQ(call, (std::vector<std::string>{"query", "default", "x-scheme-handler/mailto"}));
    }
}

} // namespace
