// The help window on a real X server with a window manager, on whatever screen the test runs on (ctest runs it
// on 1280x1024, 1280x800 and 1366x768 screens): it keeps its first size where that fits and otherwise comes up
// made smaller, with its title bar, lower border and resize corner on the screen.

#include "ManagerWindows/DesktopTesting.hpp"
#include "support/ChildProcess.hpp"

#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <string>

namespace {

using manager::HelpTopic;
using manager::HelpWindowController;
using sheet_testing::waitFor;

class HelpWindowOnDesktopTest : public desktop_testing::DesktopTest {
protected:
    std::unique_ptr<HelpWindowController> make() {
        HelpWindowController::Options options;
        options.settingsFile = settingsFile();
        return std::make_unique<HelpWindowController>(options);
    }
    QString settingsFile() const { return QString::fromStdString((scratch.path() / "settings.ini").string()); }

    // The size the window comes up with on this screen: its first size where that fits with its frame around
    // it, else as much of it as fits.
    static QSize expectedSize(const QWidget& window, const QRect& available) {
        const QSize around = window.frameGeometry().size() - window.size();
        const QSize specified(HelpWindowController::initialWidth, HelpWindowController::initialHeight);
        return specified.boundedTo(available.size() - around);
    }

    testing_support::TemporaryDirectory scratch;
};

TEST_F(HelpWindowOnDesktopTest, OpenedFromTheMainWindowItKeepsItsSizeWhereItFitsAndIsWhollyOnTheScreen) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    main.setGeometry(available.left() + 100, available.top() + 80, 560, 578);
    ASSERT_TRUE(showActiveMain(main));

    auto help = make();
    help->show(HelpTopic::overview);
    QWidget& window = *help->window();
    ASSERT_TRUE(waitFor([&] { return framed(window); }));
    ASSERT_TRUE(waitFor([&] { return available.contains(window.frameGeometry()); }))
        << frameText(window) << " on a " << available.width() << "x" << available.height() << " area";
    ASSERT_TRUE(waitFor([&] { return window.size() == expectedSize(window, available); }))
        << window.width() << "x" << window.height();
    if (available.height() < HelpWindowController::initialHeight) {
        EXPECT_LT(window.height(), HelpWindowController::initialHeight) << "made smaller on a short screen";
    }
}

TEST_F(HelpWindowOnDesktopTest, AFrameKeptOnALargerScreenComesBackWhollyOnThisOne) {
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // Closed last on a screen taller than this one, its lower part where this screen ends.
        QWidget earlier;
        earlier.setGeometry(available.left() + 300, available.top() + 120, HelpWindowController::initialWidth,
                            HelpWindowController::initialHeight);
        QSettings(settingsFile(), QSettings::IniFormat)
            .setValue(QString::fromLatin1(HelpWindowController::settingsKey), earlier.saveGeometry());
    }
    auto help = make();
    help->show(HelpTopic::disks);
    QWidget& window = *help->window();
    ASSERT_TRUE(waitFor([&] { return framed(window); }));
    ASSERT_TRUE(waitFor([&] { return available.contains(window.frameGeometry()); })) << frameText(window);
    EXPECT_EQ(window.size(), expectedSize(window, available));
}

} // namespace
