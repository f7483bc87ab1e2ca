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

namespace manager {

QRect frameInside(const QRect& frame, const QRect& available) {
    const QSize size = frame.size().boundedTo(available.size());
    const int x = std::clamp(frame.x(), available.left(), available.left() + available.width() - size.width());
    const int y = std::clamp(frame.y(), available.top(), available.top() + available.height() - size.height());
    return QRect(QPoint(x, y), size);
}

ManagerFeedbackWindowController& ManagerFeedbackWindowController::shared() {
    // Parented to the application, so it goes away before the application's widgets do.
    static auto* controller = new ManagerFeedbackWindowController({}, QCoreApplication::instance());
    return *controller;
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
    const QPoint centre = anchor ? anchor->frameGeometry().center() : screen->availableGeometry().center();
    // Until the window manager frames it, the frame is the content alone; keepOnScreen corrects for the rest.
    window_->move(centre - QPoint(window_->width() / 2, window_->height() / 2));
}

void ManagerFeedbackWindowController::keepOnScreen() {
    const QRect frame = window_->frameGeometry();
    QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) {
        screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    }
    if (!screen) {
        return;
    }
    const QRect fitted = frameInside(frame, screen->availableGeometry());
    if (fitted.size() != frame.size()) {
        window_->resize(window_->size() - (frame.size() - fitted.size()));
    }
    if (fitted.topLeft() != frame.topLeft()) {
        window_->move(fitted.topLeft()); // a window's position is its frame's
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
