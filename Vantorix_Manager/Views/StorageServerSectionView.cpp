/*
 * Builds the control box for the local Storage Server: a help header and description, a row of
 * Uninstall, Start, Stop and Full Disk Access buttons, and a red error line. Whenever one of five
 * view-model signals fires, refresh works out every button's enabled state from a ControlState
 * handed to storage_server_control. Start and Stop spawn the view model's daemon action on the
 * main-thread executor, and actionPending_ covers the gap before that task reports busy. Uninstall
 * only raises the view model's confirmation flag; followConfirmation opens or closes a
 * window-modal message box to match that flag.
 */
#include "Vantorix_Manager/Views/StorageServerSectionView.hpp"

#include "Platform/Async/MainThread.hpp"
#include "Vantorix_Manager/Views/StorageServerControl.hpp"
#include "Vantorix_Manager/Views/SymbolIcons.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace manager {

namespace control = storage_server_control;
using Action = nvr::DaemonControl::Action;

StorageServerSectionView::StorageServerSectionView(StorageServerDetailVM& vm, QWidget* parent, ShowHelp showHelp,
                                                   platform::desktop::UrlOpener& opener)
    : QGroupBox(parent), vm_(vm), opener_(opener) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(12);
    helpButton_ = makeHelpButton(qs(control::helpTooltip), std::move(showHelp), HelpTopic::installers,
                                 qs(control::helpAnchor), this);
    layout->addLayout(makeSectionHeader(qs(control::sectionTitle), helpButton_, this));
    layout->addWidget(makeCalloutLabel(qs(control::description), true, this));

    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    uninstallButton_ = new QPushButton(symbolIcon("trash", QColor(Qt::red)), qs(control::uninstallTitle), this);
    startButton_ = new QPushButton(symbolIcon("play.fill"), QString(), this);
    startButton_->setToolTip(qs(control::startTooltip));
    startButton_->setAccessibleName(qs(control::startTooltip));
    stopButton_ = new QPushButton(symbolIcon("stop.fill"), QString(), this);
    stopButton_->setToolTip(qs(control::stopTooltip));
    stopButton_->setAccessibleName(qs(control::stopTooltip));
    fullDiskAccessButton_ = new QPushButton(symbolIcon("lock.shield"), qs(control::fullDiskAccessTitle), this);
    for (auto* button : {uninstallButton_, startButton_, stopButton_, fullDiskAccessButton_})
        adaptiveButtonStyle(*button);
    row->addWidget(uninstallButton_);
    row->addStretch(1);
    row->addWidget(startButton_);
    row->addWidget(stopButton_);
    row->addWidget(fullDiskAccessButton_);
    layout->addLayout(row);

    errorLabel_ = makeCalloutLabel(QString(), false, this);
    auto palette = errorLabel_->palette();
    palette.setColor(QPalette::WindowText, QColor(Qt::red));
    errorLabel_->setPalette(palette);
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(errorLabel_);

    // The click does not uninstall: it raises the flag, and followConfirmation opens the box from
    // the flag's change signal.
    connect(uninstallButton_, &QPushButton::clicked, this, [this] { vm_.setConfirmSSUninstallVisible(true); });
    connect(startButton_, &QPushButton::clicked, this, [this] { performDaemonAction(Action::start); });
    connect(stopButton_, &QPushButton::clicked, this, [this] { performDaemonAction(Action::stop); });
    connect(fullDiskAccessButton_, &QPushButton::clicked, this, [this] { vm_.setShowFDAGuidance(true); });

    // Each of these five changes can alter a button's enabled state or the error line, so each one
    // reruns refresh.
    for (auto signal :
         {&StorageServerDetailVM::rawStateChanged, &StorageServerDetailVM::isUninstallingSSChanged,
          &StorageServerDetailVM::actionErrorChanged, &StorageServerDetailVM::lastInstalledSnapshotChanged,
          &StorageServerDetailVM::isPerformingDaemonActionChanged})
        connect(&vm_, signal, this, &StorageServerSectionView::refresh);
    connect(&vm_, &StorageServerDetailVM::confirmSSUninstallVisibleChanged, this,
            &StorageServerSectionView::followConfirmation);
    // The signals fire only on later changes, so the buttons and the confirmation are brought in
    // line with the view model's current values once here.
    refresh();
    followConfirmation();
}

StorageServerSectionView::~StorageServerSectionView() {
    // The box is deleted here, while the section's members are still whole, rather than later
    // among the group box's children.
    if (confirmation_)
        delete confirmation_.data();
}

void StorageServerSectionView::performDaemonAction(Action action) {
    // A click that is still waiting for its task to start, or a daemon action the view model is
    // already running, makes this click do nothing.
    if (actionPending_ || vm_.isPerformingDaemonAction())
        return;
    // The task starts on the next turn of the event loop; the buttons are held from the click on, so a second
    // click cannot start a second password dialog.
    actionPending_ = true;
    refresh();
    // The task can finish after the section is gone; the guarded pointer keeps the completion
    // handler from touching a deleted section.
    QPointer<StorageServerSectionView> self(this);
    action_ =
        platform::spawn(platform::MainThread::executor(), vm_.performDaemonAction(action), [self](std::exception_ptr) {
            if (self) {
                self->actionPending_ = false;
                self->refresh();
            }
        });
}

void StorageServerSectionView::confirmUninstall() {
    // The control code decides whether and when to call this callback, so the uninstall is marked
    // as running only once the uninstaller has been handed over.
    control::confirmUninstall([this] { vm_.setIsUninstallingSS(true); }, opener_);
}

void StorageServerSectionView::refresh() {
    // The view model reads whether the plist is there every time it refreshes the launchd state.
    const control::ControlState state{vm_.lastInstalledSnapshot(), vm_.isUninstallingSS(), vm_.rawState(),
                                      actionPending_ || vm_.isPerformingDaemonAction()};
    // The busy flag also counts a pending click, so Start and Stop stay held between the click and
    // the moment the view model reports that it is busy.
    uninstallButton_->setEnabled(control::isEnabled(control::Button::uninstall, state));
    startButton_->setEnabled(control::isEnabled(control::Button::start, state));
    stopButton_->setEnabled(control::isEnabled(control::Button::stop, state));
    fullDiskAccessButton_->setEnabled(control::isEnabled(control::Button::fullDiskAccess, state));
    const auto line = control::errorLine(vm_.actionError());
    errorLabel_->setText(line ? QString::fromStdString(*line) : QString());
    // With no error line the label is hidden, so it takes no space in the box.
    errorLabel_->setVisible(line.has_value());
}

void StorageServerSectionView::followConfirmation() {
    // When the flag turns false, an open box is closed. With WA_DeleteOnClose it then deletes
    // itself, and the guarded pointer clears.
    if (!vm_.confirmSSUninstallVisible()) {
        if (confirmation_)
            confirmation_->close();
        return;
    }
    // If the flag is set again while a box is already up, no second box is stacked on it.
    if (confirmation_)
        return;
    auto* box = new QMessageBox(QMessageBox::Warning, qs(control::confirmationTitle), qs(control::confirmationTitle),
                                QMessageBox::NoButton, this);
    box->setInformativeText(qs(control::confirmationMessage));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    auto* uninstall = box->addButton(qs(control::uninstallTitle), QMessageBox::DestructiveRole);
    box->addButton(qs(control::cancelTitle), QMessageBox::RejectRole);
    connect(uninstall, &QPushButton::clicked, this, [this] { confirmUninstall(); });
    // However the dialog closes, it is no longer presented.
    connect(box, &QMessageBox::finished, this, [this] { vm_.setConfirmSSUninstallVisible(false); });
    confirmation_ = box;
    // open() shows the box window-modal and returns at once, and the answer arrives through the
    // connected signals.
    box->open();
}

} // namespace manager
