/*
 * Builds the detail screen of one Storage Server inside a scroll area: a help button, then the
 * Pellucam and control sections for this computer's own server, then a status box and the disk
 * list, all redrawn from the view model's signals. Showing the view spawns the drive coroutine on
 * the main-thread executor, and a hide the program makes itself cancels it. The Full Disk Access
 * sheet, the error alert and the invite sheet each follow a flag. Each is created when its flag
 * turns on and closed when it turns off, and the destructor deletes any that remain before the
 * view model goes.
 */
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"

#include "NvrStorageDaemon/UI/FDAGuidanceView.hpp"
#include "Vantorix_Manager/Views/DiskListView.hpp"

#include "Platform/Async/MainThread.hpp"
#include "Vantorix_Manager/Sheets/GenerateInviteSheet.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"
#include "Vantorix_Manager/Views/PellucamSectionView.hpp"
#include "Vantorix_Manager/Views/StorageServerSectionView.hpp"
#include "Vantorix_Manager/Views/SymbolIcons.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace manager {

namespace {

using Tint = StorageServerDetailVM::StatusDisplay::Tint;
using RunState = nvr::DaemonControl::RunState;

// Maps a tint to the icon's colour. Secondary, and any value not listed, uses the palette's
// secondary text colour.
QColor tintColor(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::green:
        return QColor(0x28, 0xa7, 0x45);
    case Tint::orange:
        return QColor(0xf0, 0x8a, 0x00);
    case Tint::yellow:
        return QColor(0xd4, 0xa8, 0x00);
    case Tint::secondary:
        break;
    }
    return secondaryTextColor(palette);
}

} // namespace

// ---- Status box ----

StatusBoxView::StatusBoxView(StorageServerDetailVM& vm, QWidget* parent)
    : QGroupBox(QString::fromUtf8(boxTitle), parent), vm_(vm) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    // The default side margins stay; only the top and bottom margins become 4.
    column->setContentsMargins(column->contentsMargins().left(), 4, column->contentsMargins().right(), 4);

    auto* rowHolder = new QWidget(this);
    rowHolder->setMinimumHeight(56);
    auto* row = new QHBoxLayout(rowHolder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    icon_ = new QLabel(rowHolder);
    icon_->setFixedWidth(24);
    icon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(icon_, 0, Qt::AlignTop);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    headline_ = new QLabel(rowHolder);
    headline_->setTextFormat(Qt::PlainText);
    headline_->setWordWrap(true);
    auto font = headline_->font();
    font.setWeight(QFont::Medium);
    headline_->setFont(font);
    // Names the computer's advertised name, which may be one long word.
    detail_ = new WrapAnywhereLabel(rowHolder);
    styleAsCallout(*detail_, true);
    texts->addWidget(headline_);
    texts->addWidget(detail_);
    // The texts stay at the top of the row, each as high as its lines (an alignment of the whole row would
    // hold it to its one-line height).
    texts->addStretch(1);
    row->addLayout(texts, 1);
    column->addWidget(rowHolder);

    // The indent of 34 is the icon's fixed width of 24 plus the row spacing of 10, so the summary
    // lines up with the headline's text.
    summary_ = makeCalloutLabel(QString(), true, this);
    // Digits of equal width keep the summary's numbers from shifting sideways as they change.
    summary_->setFont(monospacedDigitFont(summary_->font()));
    summary_->setContentsMargins(34, 0, 0, 0);
    column->addWidget(summary_);

    // Any of these seven signals redraws the whole box, and the call below shows the state as it
    // is at construction.
    for (auto signal : {&StorageServerDetailVM::rawStateChanged, &StorageServerDetailVM::bonjourNameChanged,
                        &StorageServerDetailVM::serverStatusChanged, &StorageServerDetailVM::firstSeenRunningChanged,
                        &StorageServerDetailVM::lastSeenRunningChanged, &StorageServerDetailVM::everSeenBonjourChanged,
                        &StorageServerDetailVM::lastInstalledSnapshotChanged})
        connect(&vm_, signal, this, &StatusBoxView::refresh);
    refresh();
}

void StatusBoxView::refresh() {
    const auto display = vm_.statusDisplay();
    const auto color = tintColor(display.tint, palette());
    // The icon's side is one and a half line heights: a 16-pixel line gives 24, the icon label's
    // fixed width.
    const int side = QFontMetrics(font()).height() * 3 / 2;
    icon_->setPixmap(symbolPixmap(display.iconName, side, color, devicePixelRatioF()));
    // The pixmap does not carry the symbol's name, so the name is kept as a property beside it.
    icon_->setProperty("symbol", QString::fromStdString(display.iconName));
    headline_->setText(QString::fromStdString(display.headline));
    detail_->setText(QString::fromStdString(display.detail));
    std::optional<std::string> summary;
    // The summary shows only while the view model has a server status; otherwise it is emptied and
    // hidden.
    if (const auto& status = vm_.serverStatus())
        summary = status->formattedSummary();
    summary_->setText(summary ? QString::fromStdString(*summary) : QString());
    summary_->setVisible(summary.has_value());
}

// ---- Detail view ----

StorageServerDetailView::Drive StorageServerDetailView::runWhileShown() {
    // The task holds the view model until the loops have ended, whenever that is.
    return [](std::shared_ptr<StorageServerDetailVM> vm, ManagerEnvironment* env) -> asio::awaitable<void> {
        co_await vm->runWhileShown(env);
    };
}

// Makes its own view model from the descriptor with a new `DaemonStatusProbe`, then delegates to
// the full constructor.
StorageServerDetailView::StorageServerDetailView(nvr::StorageServerDescriptor descriptor, ManagerEnvironment& env,
                                                 QWidget* parent)
    : StorageServerDetailView(std::make_unique<StorageServerDetailVM>(std::move(descriptor), DaemonStatusProbe()), env,
                              parent) {}

StorageServerDetailView::StorageServerDetailView(std::unique_ptr<StorageServerDetailVM> vm, ManagerEnvironment& env,
                                                 QWidget* parent, ShowHelp showHelp,
                                                 platform::desktop::UrlOpener& opener, Drive drive)
    : QScrollArea(parent), vm_(std::move(vm)), env_(env), drive_(std::move(drive)) {
    build(std::move(showHelp), opener);
}

StorageServerDetailView::~StorageServerDetailView() {
    // Cancelling asks the loops to end; the task itself may keep the view model alive until they
    // do.
    task_.cancel();
    // The dialogs hold bindings to the view model; they go before it does.
    for (QWidget* dialog : {static_cast<QWidget*>(fdaSheet_.data()), static_cast<QWidget*>(inviteSheet_.data()),
                            static_cast<QWidget*>(errorAlert_.data())})
        delete dialog;
}

void StorageServerDetailView::build(ShowHelp showHelp, platform::desktop::UrlOpener& opener) {
    // A resizable widget makes the content follow the viewport's width, so only vertical scrolling
    // is set up here.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    // The window's toolbar item of this screen, at the top of the column's trailing edge.
    auto* toolbar = new QHBoxLayout();
    toolbar->addStretch(1);
    helpButton_ = new QToolButton(content);
    helpButton_->setIcon(symbolIcon("questionmark.circle"));
    helpButton_->setToolTip(QString::fromUtf8(disksHelpTooltip));
    helpButton_->setAccessibleName(QString::fromUtf8(disksHelpTooltip));
    helpButton_->setAutoRaise(true);
    connect(helpButton_, &QToolButton::clicked, this, [showHelp] {
        if (showHelp)
            showHelp(HelpTopic::disks, std::nullopt);
    });
    toolbar->addWidget(helpButton_);
    column->addLayout(toolbar);

    // The Pellucam and control sections exist only for this computer's own server; for other
    // servers, `pellucam_` and `control_` are never set here.
    if (vm_->descriptor().isLocalhost) {
        pellucam_ = new PellucamSectionView(content, showHelp, opener);
        control_ = new StorageServerSectionView(*vm_, content, showHelp, opener);
        column->addWidget(pellucam_);
        column->addWidget(control_);
    }
    statusBox_ = new StatusBoxView(*vm_, content);
    column->addWidget(statusBox_);

    disksArea_ = new QWidget(content);
    auto* disks = new QVBoxLayout(disksArea_);
    disks->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabBar(disksArea_);
    tabs_->addTab(QString::fromUtf8(disksTabTitle));
    // There is a single tab; `selectedTab_` picks its index.
    tabs_->setCurrentIndex(static_cast<int>(selectedTab_));
    disks->addWidget(tabs_, 0, Qt::AlignHCenter);
    // A switch's change goes to the view model through this lambda. The lambda captures `this`,
    // and the list is a child of this view's content, so it goes when the view does.
    diskList_ = new DiskListView(
        vm_->disks(), vm_->canToggle(),
        [this](std::string diskID, bool isRecording) {
            return vm_->toggleDiskRecording(std::move(diskID), isRecording);
        },
        disksArea_);
    disks->addWidget(diskList_);
    column->addWidget(disksArea_);
    column->addStretch(1);
    setWidget(content);

    // Any of these four signals feeds the disk list again; `setDisks` updates the rows in place.
    for (auto signal : {&StorageServerDetailVM::rawStateChanged, &StorageServerDetailVM::bonjourNameChanged,
                        &StorageServerDetailVM::serverStatusChanged, &StorageServerDetailVM::canToggleChanged})
        connect(vm_.get(), signal, this, &StorageServerDetailView::refreshDisks);
    connect(vm_.get(), &StorageServerDetailVM::showFDAGuidanceChanged, this,
            &StorageServerDetailView::followFDAGuidance);
    connect(vm_.get(), &StorageServerDetailVM::actionErrorChanged, this, &StorageServerDetailView::followActionError);
    // These three calls bring the area and dialogs in line with the view model's state at build
    // time; an error already set, for example, opens its alert at once.
    refreshDisks();
    followFDAGuidance();
    followActionError();
}

void StorageServerDetailView::refreshDisks() {
    // The disks show only while the daemon runs and has a Bonjour name. While hidden, the list is
    // still kept up to date.
    const bool shown = vm_->rawState() == RunState::running && vm_->bonjourName().has_value();
    disksArea_->setVisible(shown);
    diskList_->setCanToggle(vm_->canToggle());
    diskList_->setDisks(vm_->disks());
}

// The width is the content's least width, plus the frame on both sides, plus the vertical scroll
// bar unless that bar is always off. For example, 500 + 2 × 0 (no frame) + 15 gives 515.
QSize StorageServerDetailView::minimumSizeHint() const {
    QSize hint = QScrollArea::minimumSizeHint();
    if (const QWidget* content = widget()) {
        int width = content->minimumSizeHint().width() + 2 * frameWidth();
        if (verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff)
            width += verticalScrollBar()->sizeHint().width();
        hint.setWidth(std::max(hint.width(), width));
    }
    return hint;
}

// A LayoutRequest on the content means its size hints may have changed, and `updateGeometry` makes
// this view's `minimumSizeHint` be asked again.
bool StorageServerDetailView::eventFilter(QObject* watched, QEvent* event) {
    // The content's least width changed (other disks, other texts): the split view learns of it.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

void StorageServerDetailView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    // A second show while the loops run starts nothing new.
    if (driving_)
        return;
    driving_ = true;
    // The environment is handed to the view model before the drive starts.
    vm_->setManagerEnv(&env_);
    task_ = platform::spawn(platform::MainThread::executor(), drive_(vm_, &env_));
}

void StorageServerDetailView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    // A sheet or alert of this view hides nothing of it; only the view's own hiding ends its loops.
    if (!event->spontaneous()) {
        // Resetting `driving_` lets the next show spawn the drive again.
        task_.cancel();
        driving_ = false;
    }
}

void StorageServerDetailView::followFDAGuidance() {
    // The sheet deletes itself on close, so the QPointer becomes null and the next true flag
    // builds a new sheet.
    if (!vm_->showFDAGuidance()) {
        if (fdaSheet_)
            fdaSheet_->close();
        return;
    }
    if (fdaSheet_)
        return;
    // The sheet reads and writes the view model's guidance flag through these two functions.
    auto* sheet = new nvr::FDAGuidanceView(
        {[vm = vm_.get()] { return vm->showFDAGuidance(); }, [vm = vm_.get()](bool v) { vm->setShowFDAGuidance(v); }},
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // The pointer is kept before `open()`, so any call made meanwhile finds the sheet and does not
    // build a second one.
    fdaSheet_ = sheet;
    sheet->open();
}

void StorageServerDetailView::followActionError() {
    const auto& error = vm_->actionError();
    if (!error) {
        if (errorAlert_)
            errorAlert_->close();
        return;
    }
    // An alert already open only takes the new text.
    if (errorAlert_) {
        errorAlert_->setText(QString::fromStdString(*error));
        return;
    }
    auto* alert =
        new QMessageBox(QMessageBox::Warning, QString::fromUtf8(errorTitle), QString(), QMessageBox::Ok, this);
    // The text may carry a server's words: shown as they are, never as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(*error));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // "OK", Escape or the close button: any dismissal clears the error.
    connect(alert, &QMessageBox::finished, this, [this] { vm_->setActionError(std::nullopt); });
    errorAlert_ = alert;
    alert->open();
}

// Setting the same value does nothing, so the sheet's setter, called while it closes, does not run
// `followInvite` again.
void StorageServerDetailView::setShowInvite(bool show) {
    if (showInvite_ == show)
        return;
    showInvite_ = show;
    followInvite();
}

void StorageServerDetailView::followInvite() {
    if (!showInvite_) {
        if (inviteSheet_)
            inviteSheet_->close();
        return;
    }
    if (inviteSheet_)
        return;
    // The sheet reads and writes `showInvite_` through `setShowInvite`, so closing it from inside
    // turns the flag off.
    auto* sheet = new GenerateInviteSheet({[this] { return showInvite_; }, [this](bool v) { setShowInvite(v); }}, this);
    // The sheet's help always goes to the shared window at the storage servers topic's "invites"
    // anchor, not through the `showHelp` passed to `build`.
    sheet->setHelpAction([] { sharedHelp()(HelpTopic::storageServers, QStringLiteral("invites")); });
    inviteSheet_ = sheet;
    presentSheet(sheet);
}

} // namespace manager
