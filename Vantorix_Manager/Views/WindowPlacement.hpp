#pragma once

// Where the Manager's own windows (help, feedback) come up: a window without a kept frame centred over the
// window it is opened from, and every window, title bar and borders included, entirely on the available area of
// its screen, made smaller when it does not fit (never below its minimum size).

#include <QMargins>
#include <QObject>
#include <QRect>

#include <functional>
#include <optional>

class QScreen;
class QWidget;

namespace manager {

// `frame` moved the least distance that puts it entirely inside `available`, first made no larger than it.
QRect frameInside(const QRect& frame, const QRect& available);

// Where a window whose content is `size` goes the first time: centred over `anchorFrame` (the frame of the
// window it is opened from), or over `available` without one, then moved the least distance that puts its
// whole frame, `frameMargins` around the content, inside `available`. Returns the content's rectangle.
QRect firstPlacement(const QSize& size, const QMargins& frameMargins, const std::optional<QRect>& anchorFrame,
                     const QRect& available);

// Keeps one top-level window on its screen each time it comes up. Until the window manager has framed the
// window, its frame is taken to be like that of the application's other windows; once the frame is known the
// window is fitted once more and then left where it is, so the user may still drag it partly off the screen.
class OnScreenPlacement : public QObject {
public:
    // The available area (the screen less its panels) of the screen a frame is on, or of the primary screen
    // without a frame.
    using AvailableArea = std::function<QRect(const std::optional<QRect>& frame)>;

    // A child of `window`, watching it until either goes. `availableArea` stands in for the screens (tests);
    // the screens' own areas without it.
    explicit OnScreenPlacement(QWidget& window, AvailableArea availableArea = {});

    // Centres the window over the active window (or the primary screen) and fits it there; for a window that
    // has no kept frame.
    void placeFirstTime();
    // Fits the window now and again once the window manager has framed it; called just before it is shown.
    void fitWhileComingUp();

private:
    // The screen at the frame's centre, else `fallback`, else the window's own screen.
    std::optional<QRect> availableArea(const std::optional<QRect>& frame, QScreen* fallback) const;
    QMargins expectedFrameMargins() const;
    void keepOnScreen();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QWidget& window_;
    AvailableArea availableArea_;
    // Set while a window just brought up may still get its frame from the window manager.
    bool fitPending_ = false;
};

} // namespace manager
