#pragma once

// Shared by the sheet and feedback tests (and the screenshot program): the Qt main-thread executor, a clipboard
// that keeps what it was given, a desktop without an e-mail program, and a waiting helper that drives the Qt
// event loop.

// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "Platform/Async/MainThread.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Desktop/QtExecutor.hpp"

#include "Platform/Desktop/Clipboard.hpp"
#include "Platform/Desktop/MailComposer.hpp"

#include "support/SafetyNet.hpp"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace sheet_testing {

class RecordingClipboard final : public platform::desktop::Clipboard {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    QString text() const override { return texts.empty() ? QString() : texts.back(); }
    std::vector<QString> texts;
};

// A desktop without an e-mail program, answered without running anything.
class NoMailComposer final : public platform::desktop::MailComposer {
public:
    void checkCanCompose(QObject*, std::function<void(bool)> done) override { done(false); }
    bool compose(const platform::desktop::MailMessage&) override { return false; }
};

inline bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, testing_support::safetyNetMs);
}

// Views here run their tasks on the GUI thread, as in the program.
class QtMainThreadTest : public ::testing::Test {
protected:
    void SetUp() override { platform::desktop::installQtMainThreadExecutor(); }
    void TearDown() override {
        // Deferred deletes and posted task steps of this test end before the next one starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        platform::MainThread::reset();
    }
};

} // namespace sheet_testing
