// Before any Qt header: Asio's cancellation signal has a member named like Qt's "emit" keyword macro.
#include "NvrNet/Service/OldHttpService.hpp"
#include "Platform/Async/Task.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"

#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QSettings>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <utility>

namespace manager {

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
    placement_ = new OnScreenPlacement(*window_);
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
        placed_ = true;
        placement_->placeFirstTime();
    }
    placement_->fitWhileComingUp();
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

bool ManagerFeedbackWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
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
