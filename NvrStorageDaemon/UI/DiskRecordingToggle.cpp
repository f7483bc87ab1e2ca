// Before any Qt header, whose "emit" macro would rewrite it.
#include "Platform/Async/Task.hpp"

#include "NvrStorageDaemon/UI/DiskRecordingToggle.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "NvrLog/Logger.hpp"
#include "Platform/Async/MainThread.hpp"

#include <QMessageBox>
#include <QPainter>
#include <QPushButton>

namespace nvr {

namespace {

// Failures of the owner's action are logged here, tagged with the name "fire".
const Logger& toggleLogger() {
    static const Logger logger = Logger::pellucam("DiskRecordingToggle");
    return logger;
}

// Track size in pixels; sizeHint adds 4 to each, giving 32 by 20, and the fixed size policy keeps
// the widget at that size.
constexpr int kTrackWidth = 28;
constexpr int kTrackHeight = 16;

} // namespace

// Being checkable makes QAbstractButton route each click and key press through nextCheckState,
// where the flip becomes a request rather than a direct change.
DiskRecordingToggle::DiskRecordingToggle(bool isOn, bool confirmDisable, Action onToggle, QWidget* parent)
    : QAbstractButton(parent), isOn_(isOn), confirmDisable_(confirmDisable), onToggle_(std::move(onToggle)) {
    setCheckable(true);
    setChecked(isOn_);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Recording"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

DiskRecordingToggle::~DiskRecordingToggle() = default;

// pendingValue_ is left as it is, so while changes run the switch keeps showing the requested
// value; the new isOn_ shows only once runChanges clears the pending value.
void DiskRecordingToggle::setIsOn(bool isOn) {
    isOn_ = isOn;
    refresh();
}

QSize DiskRecordingToggle::sizeHint() const {
    return {kTrackWidth + 4, kTrackHeight + 4};
}

QSize DiskRecordingToggle::minimumSizeHint() const {
    return sizeHint();
}

// refresh runs even when a confirmation opened and nothing was fired, so the checked state goes
// back to the shown value instead of staying flipped.
void DiskRecordingToggle::nextCheckState() {
    requestChange(!shownValue());
    refresh();
}

// Only switching off can need confirmation; switching on always fires at once.
void DiskRecordingToggle::requestChange(bool value) {
    if (!value && confirmDisable_) {
        askBeforeDisabling();
        return;
    }
    fire(value);
}

void DiskRecordingToggle::askBeforeDisabling() {
    // A flip while the dialog is open is ignored, so at most one confirmation exists.
    if (confirmation_) {
        return;
    }
    auto* box = new QMessageBox(this);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QString::fromUtf8(confirmTitle));
    box->setText(QString::fromUtf8(confirmTitle));
    box->setInformativeText(QString::fromUtf8(confirmMessage));
    QPushButton* destroy = box->addButton(QString::fromUtf8(confirmButtonTitle), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return or Escape never deletes
    // recordings.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished arrives for every way of closing; only a click on the destructive button counts as
    // confirmed. confirmation_ is cleared before fire, so the next flip can ask again.
    connect(box, &QMessageBox::finished, this, [this, box, destroy] {
        const bool confirmed = box->clickedButton() == destroy;
        confirmation_ = nullptr;
        if (confirmed) {
            fire(false);
        }
    });
    confirmation_ = box;
    box->open();
}

void DiskRecordingToggle::fire(bool value) {
    // Example: with a change to on running, flips to off and then on leave waiting_ as [off, on]
    // and pendingValue_ as on.
    pendingValue_ = value;
    waiting_.push_back(value);
    refresh();
    // Only one runner at a time; while one runs, later values just join its queue.
    if (!running_) {
        running_ = true;
        task_ = std::make_unique<platform::TaskHandle>(
            platform::spawn(platform::MainThread::executor(), runChanges(QPointer<DiskRecordingToggle>(this))));
    }
}

asio::awaitable<void> DiskRecordingToggle::runChanges(QPointer<DiskRecordingToggle> self) {
    // Drains the queue in order, awaiting each action before starting the next; the QPointer turns
    // null if the toggle is destroyed.
    while (self && !self->waiting_.empty()) {
        const bool value = self->waiting_.front();
        self->waiting_.pop_front();
        // The action lives in this frame while it runs: the owner may replace it meanwhile.
        Action action = self->onToggle_;
        std::exception_ptr failure;
        try {
            if (action) {
                co_await action(value);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) {
            co_return; // the toggle went away and cancelled the action
        }
        // A failure does not stop the queue: the next waiting value still runs.
        if (failure) {
            toggleLogger().e("DiskRecordingToggle error: " + debugDescribeError(failure), __FILE__, "fire", __LINE__);
        }
    }
    // With the queue empty, clearing pendingValue_ makes the switch show isOn_ again.
    if (self) {
        self->running_ = false;
        self->pendingValue_.reset();
        self->refresh();
    }
}

// Signals are blocked because this only mirrors shownValue into the checked state, so listeners
// never see it as a user toggle.
void DiskRecordingToggle::refresh() {
    const bool shown = shownValue();
    if (isChecked() != shown) {
        QSignalBlocker blocker(this);
        setChecked(shown);
    }
    update();
}

void DiskRecordingToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is centred in the widget, whatever size the layout gives it.
    const QRectF track(QPointF((width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0),
                       QSizeF(kTrackWidth, kTrackHeight));
    const bool on = shownValue();
    const QPalette& colors = palette();
    QColor trackColor = on ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid);
    if (!isEnabled()) {
        trackColor.setAlphaF(0.4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);

    const qreal inset = 2;
    // Knob diameter is 16 − 2·2 = 12; when on it sits at the right end, 2 pixels in, else at the
    // left end.
    const qreal knob = kTrackHeight - 2 * inset;
    const qreal x = on ? track.right() - inset - knob : track.left() + inset;
    painter.setBrush(colors.color(QPalette::Base));
    painter.drawEllipse(QRectF(x, track.top() + inset, knob, knob));

    // The focus ring is drawn 1.5 pixels outside the track, with its corner radius grown to match.
    if (hasFocus()) {
        QPen focus(colors.color(QPalette::Highlight));
        focus.setWidthF(1.5);
        painter.setPen(focus);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), kTrackHeight / 2.0 + 1.5,
                                kTrackHeight / 2.0 + 1.5);
    }
}

} // namespace nvr
