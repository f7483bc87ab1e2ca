#pragma once

// The box on this computer's detail screen that controls the local Storage Server: starts and stops its
// jobs, opens the Full Disk Access guidance, and hands the uninstaller over after a confirmation. It keeps
// no state of its own: everything it shows and changes lives in the entry's view model.

// The asynchronous headers name asio's cancellation `emit`, which Qt's keyword macro would rewrite when a
// Qt header came first (as in the generated meta-object sources).
#pragma push_macro("emit")
#undef emit
#include "Vantorix_Manager/Model/StorageServerDetailVM.hpp"

#include "Platform/Async/Task.hpp"
#pragma pop_macro("emit")
#include "Platform/Desktop/UrlOpener.hpp"
#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include <QGroupBox>
#include <QPointer>

class QLabel;
class QMessageBox;
class QPushButton;
class QToolButton;

namespace manager {

class StorageServerSectionView : public QGroupBox {
    Q_OBJECT

public:
    explicit StorageServerSectionView(StorageServerDetailVM& vm, QWidget* parent = nullptr,
                                      ShowHelp showHelp = sharedHelp(),
                                      platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener());
    ~StorageServerSectionView() override;

    // Starts or stops the daemon off the GUI thread; the view model keeps the buttons it collides with
    // disabled until it ends. Cancelled when the section goes away (which ends the password dialog too).
    void performDaemonAction(nvr::DaemonControl::Action action);
    // Hands the uninstaller over; only then is the uninstall marked as running.
    void confirmUninstall();

    QPushButton* uninstallButton() const { return uninstallButton_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QPushButton* fullDiskAccessButton() const { return fullDiskAccessButton_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QToolButton* helpButton() const { return helpButton_; }
    // The confirmation while it is up.
    QMessageBox* confirmation() const { return confirmation_; }
    // From a click on Start or Stop until its task has ended.
    bool isActionPending() const { return actionPending_; }

private:
    void refresh();
    void followConfirmation();

    StorageServerDetailVM& vm_;
    platform::desktop::UrlOpener& opener_;
    platform::TaskHandle action_;
    bool actionPending_ = false;
    QPushButton* uninstallButton_ = nullptr;
    QPushButton* startButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QPushButton* fullDiskAccessButton_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

} // namespace manager
