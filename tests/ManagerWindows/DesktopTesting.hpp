#pragma once

// Shared by the tests of windows on a real X server with a window manager (ctest runs them inside xvfb-run and
// tests/support/with-window-manager): a fixture that refuses any other platform, and whether a window is framed.

#include "ManagerSheets/SheetTestSupport.hpp"

#include <QGuiApplication>
#include <QWidget>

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
};

} // namespace desktop_testing
