#pragma once

// Shared by the tests of windows on a real X server with a window manager (ctest runs them inside xvfb-run and
// tests/support/with-window-manager): a fixture that refuses any other platform, and whether a window is framed.

#include "ManagerSheets/SheetTestSupport.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <string>

#include <gtest/gtest.h>

namespace desktop_testing {

class DesktopTest : public sheet_testing::QtMainThreadTest {
protected:
    void SetUp() override {
        QtMainThreadTest::SetUp();
        if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
            GTEST_FAIL() << "needs an X server with a window manager: run through ctest (xvfb-run and "
                            "tests/support/with-window-manager), got the platform "
                         << QGuiApplication::platformName().toStdString();
        }
    }

    // Shown, and framed by the window manager (the frame is larger than the content).
    static bool framed(const QWidget& window) {
        return window.isVisible() && window.frameGeometry().height() > window.geometry().height();
    }

    // Shows `main` as the application's main window, and waits until the window manager has framed and
    // activated it.
    static bool showActiveMain(QWidget& main) {
        main.setWindowTitle(QStringLiteral("Main"));
        main.show();
        main.activateWindow();
        return sheet_testing::waitFor([&] { return framed(main) && main.isActiveWindow(); });
    }

    // Where a window's frame lies, for a failure's message.
    static std::string frameText(const QWidget& window) {
        const QRect frame = window.frameGeometry();
        return "frame " + std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " to " +
               std::to_string(frame.right()) + "," + std::to_string(frame.bottom());
    }
};

} // namespace desktop_testing
