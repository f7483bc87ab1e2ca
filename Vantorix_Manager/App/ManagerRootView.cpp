#include "Vantorix_Manager/App/ManagerRootView.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#include "Vantorix_Manager/Views/StorageServersListView.hpp"
#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace manager {

ManagerRootView::MakeDetail ManagerRootView::productionDetail() {
    return [](const nvr::StorageServerDescriptor& descriptor, ManagerEnvironment& env) -> QWidget* {
        return new StorageServerDetailView(descriptor, env);
    };
}

ManagerRootView::ManagerRootView(std::unique_ptr<ManagerEnvironment> env, MakeDetail makeDetail, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), makeDetail_(std::move(makeDetail)) {
    setWindowTitle(QString::fromUtf8(windowTitleText));
    // The minimum and first size belong to the content; the window adds its menu bar and toolbar to them.
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setMinimumSize(minimumWidthPoints, minimumHeightPoints);
    splitter->setChildrenCollapsible(false);
    sidebar_ = new StorageServersListView(*env_);
    splitter->addWidget(sidebar_);

    detailColumn_ = new QStackedWidget();
    auto* empty = new QWidget();
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(symbolIcon("externaldrive").pixmap(48, 48));
    emptyIcon->setAlignment(Qt::AlignCenter);
    placeholder_ = new QLabel(QString::fromUtf8(placeholderText), empty);
    placeholder_->setAlignment(Qt::AlignCenter);
    auto font = placeholder_->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.4);
    placeholder_->setFont(font);
    emptyLayout->addWidget(emptyIcon);
    emptyLayout->addWidget(placeholder_);
    emptyLayout->addStretch(1);
    detailColumn_->addWidget(empty);
    splitter->addWidget(detailColumn_);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // A sidebar this narrow leaves the detail column room for its widest row at the first size.
    splitter->setSizes({sidebarWidth, minimumWidthPoints - sidebarWidth});
    setCentralWidget(splitter);

    auto* toolbar = addToolBar(QString::fromUtf8(feedbackButtonText));
    toolbar->setObjectName("mainToolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    auto* feedback = toolbar->addAction(symbolIcon("bubble.left.and.exclamationmark.bubble.right"),
                                        QString::fromUtf8(feedbackButtonText));
    feedback->setToolTip(QString::fromUtf8(feedbackButtonText));
    connect(feedback, &QAction::triggered, this, &ManagerRootView::sendFeedbackFromToolbar);

    // The Help menu's one command only shows the window: the client it uses is whatever the toolbar handed
    // over last.
    auto* help = menuBar()->addMenu(QStringLiteral("Help"));
    help->addSeparator();
    connect(help->addAction(QString::fromUtf8(feedbackMenuText)), &QAction::triggered, this,
            [] { ManagerFeedbackWindowController::shared().show(); });

    resize(minimumSizeHint());

    connect(env_.get(), &ManagerEnvironment::selectedIDChanged, this, &ManagerRootView::showSelection);
    connect(env_.get(), &ManagerEnvironment::descriptorsChanged, this, &ManagerRootView::showSelection);
    showSelection();
}

ManagerRootView::~ManagerRootView() {
    // The views read the environment while they go; they go first.
    delete centralWidget();
}

void ManagerRootView::showSelection() {
    const auto& selected = env_->selectedID();
    const nvr::StorageServerDescriptor* entry = nullptr;
    if (selected) {
        const auto& entries = env_->descriptors();
        auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *selected; });
        if (found != entries.end()) {
            entry = &*found;
        }
    }
    if (entry && detail_ && detailID_ == entry->id) {
        return; // the same entry keeps its view and view model
    }
    if (detail_) {
        detailColumn_->removeWidget(detail_);
        delete detail_;
        detail_ = nullptr;
        detailID_.reset();
    }
    if (!entry) {
        detailColumn_->setCurrentIndex(0);
        return;
    }
    detail_ = makeDetail_(*entry, *env_);
    detailID_ = entry->id;
    detailColumn_->addWidget(detail_);
    detailColumn_->setCurrentWidget(detail_);
}

void ManagerRootView::sendFeedbackFromToolbar() {
    auto& feedback = ManagerFeedbackWindowController::shared();
    feedback.setNvrService(env_->daemonNVRService());
    feedback.show();
}

void ManagerRootView::openURL() {
    show();
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    env_->refresh();
    if (!env_->selectedID() && !env_->descriptors().empty()) {
        env_->setSelectedID(env_->descriptors().front().id);
    }
}

} // namespace manager

// Compiled here, after the header, rather than with the other moc files: the environment header must come
// before any Qt header (Qt's "emit" macro).
#include "moc_ManagerRootView.cpp"
