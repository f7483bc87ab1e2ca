/*
 * Keeps the Manager's top-level windows on their screen. Two pure functions do the rectangle
 * arithmetic, and OnScreenPlacement applies it to one watched window. placeFirstTime centres the
 * window over the active window. fitWhileComingUp fits it and sets fitPending_, after which the
 * event filter fits it again on each move, resize, show or activation until the frame appears or
 * the window hides. Each fit works on the outer frame, estimated by expectedFrameMargins, against
 * the area returned by availableArea.
 */
#include "Vantorix_Manager/Views/WindowPlacement.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace manager {

QRect frameInside(const QRect& frame, const QRect& available) {
    const QSize size = frame.size().boundedTo(available.size());
    // Because the size was first bounded, the clamp's upper limit is never below its lower one.
    // For example, x 1800 with width 400 on an area starting at 0 with width 1920 clamps to 1520.
    const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QRect firstPlacement(const QSize& size, const QMargins& frameMargins, const std::optional<QRect>& anchorFrame,
                     const QRect& available) {
    // The rectangle is grown by the margins, so centring and fitting act on the whole frame.
    QRect frame(QPoint(0, 0), size.grownBy(frameMargins));
    frame.moveCenter(anchorFrame ? anchorFrame->center() : available.center());
    // Removing the margins turns the fitted frame back into the content rectangle that setGeometry
    // expects.
    return frameInside(frame, available).marginsRemoved(frameMargins);
}

OnScreenPlacement::OnScreenPlacement(QWidget& window, AvailableArea availableArea)
    : QObject(&window), window_(window), availableArea_(std::move(availableArea)) {
    // Parented to the window, so this object is deleted along with it.
    window_.installEventFilter(this);
}

std::optional<QRect> OnScreenPlacement::availableArea(const std::optional<QRect>& frame, QScreen* fallback) const {
    // An injected function replaces the screen lookup entirely.
    if (availableArea_) {
        return availableArea_(frame);
    }
    // screenAt gives null when the frame's centre lies off every screen.
    QScreen* screen = frame ? QGuiApplication::screenAt(frame->center()) : QGuiApplication::primaryScreen();
    if (!screen) {
        screen = fallback ? fallback : window_.screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return std::nullopt;
    }
    return screen->availableGeometry();
}

void OnScreenPlacement::placeFirstTime() {
    QWidget* anchor = QApplication::activeWindow();
    // The active window is ignored when it is this window or is hidden. The window is then centred
    // on the available area instead.
    if (anchor == &window_ || (anchor && !anchor->isVisible())) {
        anchor = nullptr;
    }
    const auto anchorFrame = anchor ? std::optional<QRect>(anchor->frameGeometry()) : std::nullopt;
    // The anchor's own screen serves as the fallback when its centre falls between screens.
    const auto available = availableArea(anchorFrame, anchor ? anchor->screen() : nullptr);
    if (!available) {
        return;
    }
    window_.setGeometry(firstPlacement(window_.size(), expectedFrameMargins(), anchorFrame, *available));
}

void OnScreenPlacement::fitWhileComingUp() {
    fitPending_ = true;
    keepOnScreen();
}

QMargins OnScreenPlacement::expectedFrameMargins() const {
    auto marginsOf = [](const QWidget& window) {
        const QRect frame = window.frameGeometry();
        const QRect content = window.geometry();
        return QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                        frame.bottom() - content.bottom());
    };
    // A frame that differs from the geometry means the window manager has already decorated this
    // window.
    if (window_.isVisible() && window_.frameGeometry() != window_.geometry()) {
        return marginsOf(window_);
    }
    // Not framed yet: the window manager decorates it like the application's other windows. Placed as if it had
    // no frame, its title bar or lower border could end up off the screen, and the correction once the frame is
    // known might come from frame sizes the window manager has not finished reporting.
    QWidget* active = QApplication::activeWindow();
    // The active window comes first, so its margins are preferred. A null active window is skipped
    // by the check in the loop.
    QList<QWidget*> others{active};
    others += QApplication::topLevelWidgets();
    for (QWidget* other : others) {
        // Only visible, already framed windows of type Qt::Window lend their margins.
        if (other && other != &window_ && other->isVisible() && other->windowType() == Qt::Window &&
            other->frameGeometry() != other->geometry()) {
            return marginsOf(*other);
        }
    }
    // If no window is framed, the margins are zero and the content rectangle is treated as the
    // frame.
    return {};
}

void OnScreenPlacement::keepOnScreen() {
    const QMargins margins = expectedFrameMargins();
    const QRect frame = window_.geometry().marginsAdded(margins);
    const auto available = availableArea(frame, nullptr);
    if (!available) {
        return;
    }
    const QRect fitted = frameInside(frame, *available);
    // setGeometry is called only when the fit moved or shrank the frame. This avoids raising Move
    // and Resize events, which the filter would handle again, when nothing changed.
    if (fitted != frame) {
        window_.setGeometry(fitted.marginsRemoved(margins));
    }
}

bool OnScreenPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_) {
        if (fitPending_ && window_.isVisible() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
             event->type() == QEvent::WindowActivate)) {
            // The window manager's frame arrives some time after showing; once it is known, the window is left
            // where it is, so the user may still drag it partly off the screen.
            if (window_.frameGeometry() != window_.geometry()) {
                // Clearing the flag before this call makes it the last fit, and it uses the real
                // margins.
                fitPending_ = false;
            }
            keepOnScreen();
        }
        if (event->type() == QEvent::Hide) {
            // Hiding ends the pending fit; the next showing needs another fitWhileComingUp.
            fitPending_ = false;
        }
    }
    // The filter never consumes an event; every event passes on to the window.
    return QObject::eventFilter(watched, event);
}

} // namespace manager
