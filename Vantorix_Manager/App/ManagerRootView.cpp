#include "Vantorix_Manager/App/ManagerRootView.hpp"

#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#include "Vantorix_Manager/Views/StorageServersListView.hpp"
#include "Vantorix_Manager/Views/SymbolIcons.hpp"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace manager {

namespace {

// The split view: never narrower than the window's first size, nor than its two columns' least widths
// together, so dragging its handle stops where the detail column's content begins and a wide content widens
// the window rather than being cut off at its edge.
class RootSplitter : public QSplitter {
public:
    RootSplitter(int minimumWidth, int minimumHeight)
        : QSplitter(Qt::Horizontal), minimumWidth_(minimumWidth), minimumHeight_(minimumHeight) {
        setChildrenCollapsible(false);
        keepMinimum();
    }

    void keepMinimum() {
        const QSize least(std::max(minimumWidth_, QSplitter::minimumSizeHint().width()), minimumHeight_);
        if (minimumSize() != least)
            setMinimumSize(least);
    }

protected:
    bool event(QEvent* event) override {
        const bool handled = QSplitter::event(event);
        // A column's least width changed.
        if (event->type() == QEvent::LayoutRequest)
            keepMinimum();
        return handled;
    }

private:
    int minimumWidth_;
    int minimumHeight_;
};

} // namespace

ManagerRootView::MakeDetail ManagerRootView::productionDetail() {
    return [](const nvr::StorageServerDescriptor& descriptor, ManagerEnvironment& env) -> QWidget* {
        return new StorageServerDetailView(descriptor, env);
    };
}

ManagerRootView::ManagerRootView(std::unique_ptr<ManagerEnvironment> env, MakeDetail makeDetail, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), makeDetail_(std::move(makeDetail)) {
    setWindowTitle(QString::fromUtf8(windowTitleText));
    // The minimum and first size belong to the content; the window adds its menu bar and toolbar to them.
    auto* splitter = new RootSplitter(minimumWidthPoints, minimumHeightPoints);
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
    // The sidebar starts as narrow as its title allows: at the first size the detail column needs every pixel for
    // its widest row and its disk table.
    const int sidebarWidth = sidebar_->minimumSizeHint().width();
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

    connect(env_.get(), &ManagerEnvironment::selectedIDChanged, this, &ManagerRootView::showSelection);
    connect(env_.get(), &ManagerEnvironment::descriptorsChanged, this, &ManagerRootView::showSelection);
    showSelection();
    splitter->keepMinimum();
    resize(minimumSizeHint());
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
