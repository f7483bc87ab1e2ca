#pragma once

// The detail column of the main window: the screen of the selected Storage Server entry. It owns the
// entry's view model and, while shown, drives its work (one launchd read, then the three loops); it shows
// the viewer-app and control sections for this computer, the status box, the disks while the local daemon
// runs and is advertised, and the view model's Full Disk Access guidance, invite sheet and error alert.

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
#include <QScrollArea>

#include <memory>

class QDialog;
class QLabel;
class QMessageBox;
class QTabBar;
class QToolButton;

namespace manager {

class DiskListView;
class PellucamSectionView;
class StorageServerSectionView;

// The status box: the view model's status line with its symbol, and the daemon's summary under it.
class StatusBoxView : public QGroupBox {
    Q_OBJECT
public:
    static constexpr const char* boxTitle = "Status";

    explicit StatusBoxView(StorageServerDetailVM& vm, QWidget* parent = nullptr);

    // Reads the status line again (it depends on the wall clock as well as on the view model).
    void refresh();

    QLabel* iconLabel() const { return icon_; }
    QLabel* headlineLabel() const { return headline_; }
    QLabel* detailLabel() const { return detail_; }
    QLabel* summaryLabel() const { return summary_; }

private:
    StorageServerDetailVM& vm_;
    QLabel* icon_ = nullptr;
    QLabel* headline_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* summary_ = nullptr;
};

class StorageServerDetailView : public QScrollArea {
    Q_OBJECT

public:
    enum class DetailTab { disks };
    static constexpr const char* disksTabTitle = "Disks";
    static constexpr const char* disksHelpTooltip = "Disks Help";
    static constexpr const char* errorTitle = "Error";

    // The production form: a view model of its own for `descriptor`.
    StorageServerDetailView(nvr::StorageServerDescriptor descriptor, ManagerEnvironment& env,
                            QWidget* parent = nullptr);
    // The work done while the view is shown; the view model's own runWhileShown unless a caller scripts it.
    using Drive = std::function<asio::awaitable<void>(std::shared_ptr<StorageServerDetailVM>, ManagerEnvironment*)>;
    static Drive runWhileShown();

    // With a view model made by the caller (tests and the screenshots hand in scripted collaborators).
    StorageServerDetailView(std::unique_ptr<StorageServerDetailVM> vm, ManagerEnvironment& env,
                            QWidget* parent = nullptr, ShowHelp showHelp = sharedHelp(),
                            platform::desktop::UrlOpener& opener = platform::desktop::systemUrlOpener(),
                            Drive drive = runWhileShown());
    ~StorageServerDetailView() override;

    StorageServerDetailVM& vm() const { return *vm_; }
    // Expires once the view is gone and its loops have ended.
    std::weak_ptr<StorageServerDetailVM> weakVM() const { return vm_; }
    const nvr::StorageServerDescriptor& descriptor() const { return vm_->descriptor(); }
    DetailTab selectedTab() const { return selectedTab_; }

    // Never set by anything in the program; the invite sheet follows it all the same.
    bool showInvite() const { return showInvite_; }
    void setShowInvite(bool show);

    // Whether the view's task (the launchd read and the loops) is under way.
    bool isDriving() const { return driving_; }

    PellucamSectionView* pellucamSection() const { return pellucam_; }
    StorageServerSectionView* controlSection() const { return control_; }
    StatusBoxView* statusBox() const { return statusBox_; }
    QWidget* disksArea() const { return disksArea_; }
    QTabBar* tabPicker() const { return tabs_; }
    DiskListView* diskList() const { return diskList_; }
    QToolButton* disksHelpButton() const { return helpButton_; }
    // The sheets and the alert while they are up.
    QDialog* fdaSheet() const { return fdaSheet_; }
    QDialog* inviteSheet() const { return inviteSheet_; }
    QMessageBox* errorAlert() const { return errorAlert_; }

    // As wide as the column's content needs (the vertical scroll bar included): the split view never makes the
    // column narrower, so nothing in it scrolls sideways. The height is the scroll area's, which scrolls.
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(ShowHelp showHelp, platform::desktop::UrlOpener& opener);
    void refreshDisks();
    void followFDAGuidance();
    void followActionError();
    void followInvite();

    // Shared with the view's task: the loops may start or end only after the view is gone, and the view
    // model lives until they have.
    std::shared_ptr<StorageServerDetailVM> vm_;
    ManagerEnvironment& env_;
    Drive drive_;
    DetailTab selectedTab_ = DetailTab::disks;
    bool showInvite_ = false;
    bool driving_ = false;
    PellucamSectionView* pellucam_ = nullptr;
    StorageServerSectionView* control_ = nullptr;
    StatusBoxView* statusBox_ = nullptr;
    QWidget* disksArea_ = nullptr;
    QTabBar* tabs_ = nullptr;
    DiskListView* diskList_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    QPointer<QDialog> fdaSheet_;
    QPointer<QDialog> inviteSheet_;
    QPointer<QMessageBox> errorAlert_;
    // Declared last: cancelled before anything it works on goes.
    platform::TaskHandle task_;
};

} // namespace manager
