#pragma once

// The main window's sidebar: this computer's Storage Server under "This Mac", the others under "Other Macs".
// Its selection is the environment's selection, both ways: choosing a row sets `selectedID`, and a new
// `selectedID` selects its row (an id no row carries selects nothing) without being written back. Each row's
// tool tip is the server's whole name, as plain text, for names cut off at the sidebar's width.

#include "Vantorix_Manager/Model/ManagerEnvironment.hpp"
#include "Vantorix_Manager/Views/HelpWindowController.hpp"

#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;
class QLabel;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace manager {

class StorageServersListView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "Vantorix Manager";
    static constexpr const char* thisMacHeading = "This Mac";
    static constexpr const char* otherMacsHeading = "Other Macs";
    static constexpr const char* helpTooltip = "Vantorix Manager Help";
    // The role that carries a row's entry id (as text) in the tree.
    static constexpr int idRole = Qt::UserRole + 1;

    explicit StorageServersListView(ManagerEnvironment& env, ShowHelp showHelp = sharedHelp(),
                                    QWidget* parent = nullptr);
    ~StorageServersListView() override;

    // Whether the add-server sheet is up. Nothing in the sidebar raises it; the sheet comes through the
    // presenter, which makes it when the flag turns true (a null sheet leaves the flag false again).
    bool showAdd() const { return showAdd_; }
    void setShowAdd(bool value);
    void setAddSheetPresenter(std::function<QDialog*(StorageServersListView&)> makeSheet);
    QDialog* addSheet() const { return addSheet_; }

    QTreeWidget* tree() const { return tree_; }
    QLabel* titleLabel() const { return titleLabel_; }
    QToolButton* helpButton() const { return helpButton_; }

signals:
    void showAddChanged(bool value);

private:
    void rebuild();
    void applySelection();
    void writeSelection();
    QTreeWidgetItem* addRow(QTreeWidgetItem* section, const nvr::StorageServerDescriptor& entry, const char* symbol);

    ManagerEnvironment& env_;
    QTreeWidget* tree_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QToolButton* helpButton_ = nullptr;
    // Set while the tree is changed from the environment, so that change is not written back.
    bool applying_ = false;
    bool showAdd_ = false;
    std::function<QDialog*(StorageServersListView&)> makeAddSheet_;
    QPointer<QDialog> addSheet_;
};

} // namespace manager
