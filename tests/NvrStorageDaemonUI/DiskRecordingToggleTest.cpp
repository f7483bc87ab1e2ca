#include "NvrStorageDaemon/UI/DiskRecordingToggle.hpp"

#include "NvrAPI/NVRError.hpp"
#include "NvrLog/LogBuffer.hpp"
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "support/LogLinesSince.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace {

using nvr::DiskRecordingToggle;

// An owner's action that the test completes: each call waits until the test lets it succeed or fail.
class ScriptedAction {
public:
    using Gate = platform::AsyncStream<bool>;

    DiskRecordingToggle::Action action() {
        return [this](bool value) { return perform(this, value); };
    }

    // Ends the oldest waiting call.
    void complete(bool succeed) {
        ASSERT_FALSE(waiting.empty());
        auto gate = waiting.front();
        waiting.pop_front();
        gate.yield(succeed);
    }

    std::vector<bool> values;
    std::deque<Gate::Continuation> waiting;
    int ended = 0;
    int cancelled = 0;
    std::function<void(bool)> onSuccess;

private:
    static asio::awaitable<void> perform(ScriptedAction* self, bool value) {
        auto [gate, continuation] = Gate::makeStream();
        self->values.push_back(value);
        self->waiting.push_back(continuation);
        std::optional<bool> succeed;
        try {
            succeed = co_await gate.next();
        } catch (...) {
            ++self->cancelled;
            throw;
        }
        ++self->ended;
        if (!succeed.value_or(false)) {
            throw nvr::NVRError::operationNotAllowed("Full Disk Access required");
        }
        if (self->onSuccess) {
            self->onSuccess(value);
        }
    }
};

bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 60000);
}

class DiskRecordingToggleTest : public ::testing::Test {
protected:
    void SetUp() override { platform::desktop::installQtMainThreadExecutor(); }
    void TearDown() override {
        toggle.reset();
        QCoreApplication::processEvents();
        platform::MainThread::reset();
    }

    DiskRecordingToggle& make(bool isOn, bool confirmDisable) {
        toggle = std::make_unique<DiskRecordingToggle>(isOn, confirmDisable, script.action());
        toggle->show();
        return *toggle;
    }

    void flip() { QTest::mouseClick(toggle.get(), Qt::LeftButton); }

    ScriptedAction script;
    std::unique_ptr<DiskRecordingToggle> toggle;
};

TEST_F(DiskRecordingToggleTest, LooksLikeASmallCheckableSwitch) {
    auto& t = make(true, false);
    EXPECT_TRUE(t.isCheckable());
    EXPECT_TRUE(t.isChecked());
    EXPECT_EQ(t.accessibleName(), "Recording");
    EXPECT_LE(t.sizeHint().height(), 24);
}

TEST_F(DiskRecordingToggleTest, FlipEitherRunsTheActionAtOnceOrAsksFirst) {
    struct Case {
        bool isOn;
        bool confirmDisable;
        bool asks;
    };
    for (const auto& c :
         {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}, Case{false, false, false}}) {
        SCOPED_TRACE(testing::Message() << "isOn " << c.isOn << " confirmDisable " << c.confirmDisable);
        script = ScriptedAction();
        auto& t = make(c.isOn, c.confirmDisable);
        flip();
        EXPECT_EQ(t.showConfirmDisable(), c.asks);
        if (c.asks) {
            EXPECT_TRUE(t.shownValue());
            EXPECT_TRUE(t.isChecked());
            EXPECT_FALSE(t.pendingValue());
            QCoreApplication::processEvents();
            EXPECT_TRUE(script.values.empty());
            t.confirmationDialog()->reject();
            continue;
        }
        EXPECT_EQ(t.shownValue(), !c.isOn);
        EXPECT_EQ(t.isChecked(), !c.isOn);
        EXPECT_EQ(t.pendingValue(), !c.isOn);
        ASSERT_TRUE(waitFor([&] { return script.values.size() == 1; }));
        EXPECT_EQ(script.values[0], !c.isOn);
        script.complete(true);
        ASSERT_TRUE(waitFor([&] { return !t.pendingValue(); }));
    }
}

TEST_F(DiskRecordingToggleTest, DismissingTheConfirmationChangesNothing) {
    auto& t = make(true, true);
    flip();
    QMessageBox* box = t.confirmationDialog();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->text(), "Disable recording?");
    EXPECT_EQ(box->informativeText(), "Recording will stop and all videos stored on this disk will be permanently "
                                      "deleted. This cannot be undone.");
    QTest::keyClick(box, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !t.showConfirmDisable(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(script.values.empty());
    EXPECT_TRUE(t.shownValue());
    EXPECT_FALSE(t.pendingValue());
}

TEST_F(DiskRecordingToggleTest, ConfirmingDisablesAtOnceAndShowsTheOwnersStateAfterwards) {
    auto& t = make(true, true);
    script.onSuccess = [&](bool value) { t.setIsOn(value); };
    flip();
    QMessageBox* box = t.confirmationDialog();
    ASSERT_NE(box, nullptr);
    QAbstractButton* destroy = nullptr;
    for (auto* button : box->buttons()) {
        if (button->text() == "Disable and Delete Recordings") {
            destroy = button;
        }
    }
    ASSERT_NE(destroy, nullptr);
    EXPECT_EQ(box->buttonRole(destroy), QMessageBox::DestructiveRole);
    destroy->click();
    EXPECT_FALSE(t.showConfirmDisable());
    EXPECT_FALSE(t.shownValue());
    EXPECT_FALSE(t.isChecked());
    ASSERT_TRUE(waitFor([&] { return script.values.size() == 1; }));
    EXPECT_FALSE(script.values[0]);
    script.complete(true);
    ASSERT_TRUE(waitFor([&] { return !t.pendingValue(); }));
    EXPECT_FALSE(t.isOn());
    EXPECT_FALSE(t.isChecked());
}

TEST_F(DiskRecordingToggleTest, FailureIsLoggedAndTheOwnersStateComesBack) {
    testing_support::LogLinesSince since;
    auto& t = make(false, false);
    flip();
    ASSERT_TRUE(waitFor([&] { return script.waiting.size() == 1; }));
    // The owner rebuilds with a new state while the change runs: what the switch shows waits for the end.
    t.setIsOn(false);
    EXPECT_TRUE(t.shownValue());
    script.complete(false);
    ASSERT_TRUE(waitFor([&] { return !t.pendingValue(); }));
    EXPECT_FALSE(t.shownValue());
    EXPECT_FALSE(t.isChecked());

    const std::string message = "DiskRecordingToggle error: " +
                                nvr::NVRError::operationNotAllowed("Full Disk Access required").debugDescription();
    auto lines = since.added();
    auto matching = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.starts_with("[E] ") && line.find(" DiskRecordingToggle:") != line.npos &&
               line.ends_with(" fire " + message);
    });
    EXPECT_EQ(matching, 1);
}

TEST_F(DiskRecordingToggleTest, QuickFlipsRunOneAfterAnotherAndTheLastEndClearsThePendingValue) {
    auto& t = make(false, false);
    flip(); // on
    ASSERT_TRUE(waitFor([&] { return script.waiting.size() == 1; }));
    flip(); // off again, while the first change runs
    EXPECT_TRUE(t.isEnabled());
    EXPECT_EQ(t.pendingValue(), false);
    EXPECT_FALSE(t.isChecked());
    QCoreApplication::processEvents();
    EXPECT_EQ(script.values, std::vector<bool>{true}); // the second waits for the first

    script.complete(true);
    ASSERT_TRUE(waitFor([&] { return script.values.size() == 2; }));
    EXPECT_EQ(script.values[1], false);
    EXPECT_EQ(t.pendingValue(), false); // the first end does not clear the newer request
    EXPECT_FALSE(t.shownValue());

    t.setIsOn(true);
    EXPECT_FALSE(t.shownValue());
    script.complete(true);
    ASSERT_TRUE(waitFor([&] { return !t.pendingValue(); }));
    EXPECT_TRUE(t.shownValue());
    EXPECT_EQ(script.ended, 2);
}

TEST_F(DiskRecordingToggleTest, DestroyingTheToggleCancelsTheRunningChange) {
    make(true, false);
    flip();
    ASSERT_TRUE(waitFor([&] { return script.waiting.size() == 1; }));
    flip(); // a second change waits behind it
    toggle.reset();
    ASSERT_TRUE(waitFor([&] { return script.cancelled == 1; }));
    QTest::qWait(0);
    EXPECT_EQ(script.values.size(), 1u);
    EXPECT_EQ(script.ended, 0);
}

} // namespace
