#pragma once

// One switch that turns recording on or off for one disk. It shows the requested state at once, runs the
// owner's action, and shows the owner's state (`isOn`) again once the action has ended. Optionally it asks
// before recording is switched off, since that deletes the disk's recordings.
//
// Changes run one after another: a flip made while an action runs waits for it, and the switch shows the
// newest requested value until the last waiting change has ended. The switch stays enabled meanwhile.
// Destroying the toggle cancels the running action and drops the waiting ones.

#include "Platform/Async/Asio.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace platform {
class TaskHandle;
}

namespace nvr {

class DiskRecordingToggle : public QAbstractButton {
    Q_OBJECT
public:
    // Performs the change to the given state; a failure is logged and the switch returns to `isOn`. Runs on
    // the main-thread executor (platform::MainThread).
    using Action = std::function<asio::awaitable<void>(bool)>;

    static constexpr const char* confirmTitle = "Disable recording?";
    static constexpr const char* confirmMessage = "Recording will stop and all videos stored on this disk will be "
                                                  "permanently deleted. This cannot be undone.";
    static constexpr const char* confirmButtonTitle = "Disable and Delete Recordings";

    DiskRecordingToggle(bool isOn, bool confirmDisable, Action onToggle, QWidget* parent = nullptr);
    ~DiskRecordingToggle() override;

    // The disk's state as the owner knows it. Setting it leaves a pending value in place.
    bool isOn() const { return isOn_; }
    void setIsOn(bool isOn);
    bool confirmDisable() const { return confirmDisable_; }
    void setConfirmDisable(bool confirmDisable) { confirmDisable_ = confirmDisable; }
    void setOnToggle(Action onToggle) { onToggle_ = std::move(onToggle); }

    // The value requested last, while changes run.
    std::optional<bool> pendingValue() const { return pendingValue_; }
    // Whether the confirmation is open.
    bool showConfirmDisable() const { return confirmation_ != nullptr; }
    QMessageBox* confirmationDialog() const { return confirmation_; }
    // What the switch shows: the pending value, else isOn.
    bool shownValue() const { return pendingValue_.value_or(isOn_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // The user's flip: a request for the opposite of the shown value, never a direct change of the state.
    void nextCheckState() override;

private:
    void requestChange(bool value);
    void askBeforeDisabling();
    void fire(bool value);
    void refresh();
    static asio::awaitable<void> runChanges(QPointer<DiskRecordingToggle> self);

    bool isOn_;
    bool confirmDisable_;
    Action onToggle_;
    std::optional<bool> pendingValue_;
    std::deque<bool> waiting_;
    bool running_ = false;
    QPointer<QMessageBox> confirmation_;
    // Held by pointer: the task header must come before any Qt header (Qt's "emit" macro).
    std::unique_ptr<platform::TaskHandle> task_;
};

} // namespace nvr
