// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "NvrNet/Service/OldHttpService.hpp"
#include "Platform/Async/Task.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"

#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace manager {

QRect frameInside(const QRect& frame, const QRect& available) {
    const QSize size = frame.size().boundedTo(available.size());
    const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

QRect firstPlacement(const QSize& size, const QMargins& frameMargins, const std::optional<QRect>& anchorFrame,
                     const QRect& available) {
    QRect frame(QPoint(0, 0), size.grownBy(frameMargins));
    frame.moveCenter(anchorFrame ? anchorFrame->center() : available.center());
    return frameInside(frame, available).marginsRemoved(frameMargins);
}

namespace {
ManagerFeedbackWindowController* sharedController = nullptr;
} // namespace

ManagerFeedbackWindowController& ManagerFeedbackWindowController::shared() {
    if (!sharedController) {
        sharedController = new ManagerFeedbackWindowController();
        // Deleted when the event loop ends, while windows can still be deleted: a child of the application object
        // would go only after the application had torn down what widgets share, and take the program down.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, sharedController,
                         [] { delete std::exchange(sharedController, nullptr); });
    }
    return *sharedController;
}

ManagerFeedbackWindowController::ManagerFeedbackWindowController(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), window_(std::make_unique<QWidget>()) {
    window_->setWindowTitle(qs(windowTitle));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                            Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
    window_->setMinimumSize(minimumWidth, minimumHeight);
    // Closing only hides the window; the window object and its frame stay.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (auto stored = storedFrame()) {
        window_->setGeometry(*stored);
        placed_ = true;
    } else {
        window_->resize(contentWidth, contentHeight);
    }
    window_->installEventFilter(this);
}

ManagerFeedbackWindowController::~ManagerFeedbackWindowController() {
    window_->removeEventFilter(this);
}

bool ManagerFeedbackWindowController::isWindowOnScreen() const {
    return window_->isVisible() && !window_->isMinimized();
}

void ManagerFeedbackWindowController::show() {
    present({}, {}, nvrService_);
}

void ManagerFeedbackWindowController::showPrefilled(std::string subject, std::string description) {
    present(std::move(subject), std::move(description), nullptr);
}

void ManagerFeedbackWindowController::present(std::string subject, std::string description,
                                              std::shared_ptr<nvr::OldHttpService> service) {
    if (isWindowOnScreen()) {
        // The form already there keeps its texts and its client.
        window_->raise();
        window_->activateWindow();
        return;
    }

    auto* form = new ManagerFeedbackView(std::move(subject), std::move(description), std::move(service), window_.get(),
                                         options_.services);
    const QRect noted = window_->geometry();
    if (form_) {
        window_->layout()->removeWidget(form_);
        delete form_;
    }
    form_ = form;
    window_->layout()->addWidget(form);

    // The form never resizes the window: it keeps the frame it had, only ever enlarged to the minimum.
    const QSize size(std::max(noted.width(), minimumWidth), std::max(noted.height(), minimumHeight));
    window_->setGeometry(QRect(noted.topLeft(), size));
    if (!placed_) {
        placeFirstTime();
    }
    fitPending_ = true;
    keepOnScreen();
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

std::optional<QRect> ManagerFeedbackWindowController::storedFrame() const {
    auto settings = openWindowSettings(options_.settingsFile);
    const auto value = settings->value(qs(frameAutosaveName));
    if (!value.isValid() || !value.canConvert<QRect>()) {
        return std::nullopt;
    }
    const auto frame = value.toRect();
    if (frame.width() <= 0 || frame.height() <= 0) {
        return std::nullopt;
    }
    return frame;
}

void ManagerFeedbackWindowController::saveFrame() const {
    if (window_->isMinimized()) {
        return;
    }
    auto settings = openWindowSettings(options_.settingsFile);
    settings->setValue(qs(frameAutosaveName), window_->geometry());
}

void ManagerFeedbackWindowController::placeFirstTime() {
    placed_ = true;
    QWidget* anchor = QApplication::activeWindow();
    if (anchor == window_.get() || (anchor && !anchor->isVisible())) {
        anchor = nullptr;
    }
    QScreen* screen = anchor ? anchor->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        return;
    }
    const auto anchorFrame = anchor ? std::optional<QRect>(anchor->frameGeometry()) : std::nullopt;
    window_->setGeometry(
        firstPlacement(window_->size(), expectedFrameMargins(), anchorFrame, screen->availableGeometry()));
}

QMargins ManagerFeedbackWindowController::expectedFrameMargins() const {
    auto marginsOf = [](const QWidget& window) {
        const QRect frame = window.frameGeometry();
        const QRect content = window.geometry();
        return QMargins(content.left() - frame.left(), content.top() - frame.top(), frame.right() - content.right(),
                        frame.bottom() - content.bottom());
    };
    if (window_->isVisible() && window_->frameGeometry() != window_->geometry()) {
        return marginsOf(*window_);
    }
    // Not framed yet: the window manager decorates it like the application's other windows. Placed as if it had
    // no frame, its title bar or lower border could end up off the screen, and the correction once the frame is
    // known might come from frame sizes the window manager has not finished reporting.
    QWidget* active = QApplication::activeWindow();
    QList<QWidget*> others{active};
    others += QApplication::topLevelWidgets();
    for (QWidget* other : others) {
        if (other && other != window_.get() && other->isVisible() && other->windowType() == Qt::Window &&
            other->frameGeometry() != other->geometry()) {
            return marginsOf(*other);
        }
    }
    return {};
}

void ManagerFeedbackWindowController::keepOnScreen() {
    const QMargins margins = expectedFrameMargins();
    const QRect frame = window_->geometry().marginsAdded(margins);
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) {
        screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect fitted = frameInside(frame, screen->availableGeometry());
    if (fitted != frame) {
        window_->setGeometry(fitted.marginsRemoved(margins));
    }
}

bool ManagerFeedbackWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        if (fitPending_ && window_->isVisible() &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show ||
             event->type() == QEvent::WindowActivate)) {
            // The window manager's frame arrives some time after showing; once it is known, the window is left
            // where it is, so the user may still drag it partly off the screen.
            if (window_->frameGeometry() != window_->geometry()) {
                fitPending_ = false;
            }
            keepOnScreen();
        }
        if (event->type() == QEvent::Hide) {
            fitPending_ = false;
        }
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            if (window_->isVisible()) {
                saveFrame();
            }
            break;
        case QEvent::Close:
            saveFrame();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace manager
