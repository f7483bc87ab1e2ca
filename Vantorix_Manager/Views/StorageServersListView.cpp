/*
 * Fills the sidebar tree from the environment's descriptors and keeps its selection matched to the
 * environment's selectedID in both directions. rebuild clears and refills the two heading sections
 * and then calls applySelection to reselect the chosen row. The applying_ flag is set while the
 * tree is changed from the environment, so writeSelection, which runs on every selection change in
 * the tree, writes back only what the user chose. setShowAdd raises and dismisses the add-server
 * sheet made by the presenter and emits showAddChanged only when the flag actually changes.
 */
#include "Vantorix_Manager/Views/StorageServersListView.hpp"

#include "Vantorix_Manager/Views/SymbolIcons.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace manager {

StorageServersListView::StorageServersListView(ManagerEnvironment& env, ShowHelp showHelp, QWidget* parent)
    : QWidget(parent), env_(env) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(10, 6, 6, 6);
    titleLabel_ = new QLabel(QString::fromUtf8(title), this);
    auto font = titleLabel_->font();
    font.setBold(true);
    titleLabel_->setFont(font);
    helpButton_ =
        makeHelpButton(QString::fromUtf8(helpTooltip), std::move(showHelp), HelpTopic::overview, std::nullopt, this);
    bar->addWidget(titleLabel_);
    bar->addStretch(1);
    bar->addWidget(helpButton_);
    layout->addLayout(bar);

    tree_ = new QTreeWidget(this);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setItemsExpandable(false);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setIconSize(QSize(16, 16));
    tree_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(tree_, 1);

    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &StorageServersListView::writeSelection);
    connect(&env_, &ManagerEnvironment::descriptorsChanged, this, &StorageServersListView::rebuild);
    connect(&env_, &ManagerEnvironment::selectedIDChanged, this, &StorageServersListView::applySelection);
    rebuild();
}

StorageServersListView::~StorageServersListView() {
    // A sheet that is still up is deleted along with the sidebar.
    if (addSheet_) {
        delete addSheet_.data();
    }
}

void StorageServersListView::rebuild() {
    // clear() changes the tree's selection, and that change must not reach writeSelection as if
    // the user had chosen nothing.
    applying_ = true;
    tree_->clear();
    const auto& entries = env_.descriptors();
    // Only the first localhost entry becomes the This Mac row. The loop below skips every
    // localhost entry, so a second one is not shown.
    auto local = std::find_if(entries.begin(), entries.end(), [](const auto& entry) { return entry.isLocalhost; });
    auto makeSection = [this](const char* heading) {
        auto* section = new QTreeWidgetItem(tree_, QStringList{QString::fromUtf8(heading)});
        // A heading is neither selectable nor a place to drop the selection.
        section->setFlags(Qt::ItemIsEnabled);
        auto font = section->font(0);
        font.setBold(true);
        // Headings are drawn at nine tenths of the row font, so a 13-point font gives 11.7 points.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        section->setFont(0, font);
        section->setForeground(0, secondaryTextColor(tree_->palette()));
        return section;
    };
    // Without a localhost entry the This Mac heading is not made at all.
    if (local != entries.end()) {
        addRow(makeSection(thisMacHeading), *local, "desktopcomputer");
    }
    QTreeWidgetItem* others = nullptr;
    for (const auto& entry : entries) {
        if (entry.isLocalhost) {
            continue;
        }
        // The Other Macs heading is made only when the first non-local entry is reached, so an
        // empty list leaves the tree empty.
        if (!others) {
            others = makeSection(otherMacsHeading);
        }
        addRow(others, entry, "network");
    }
    // Items cannot be collapsed or expanded by the user, so every section is opened once here.
    tree_->expandAll();
    applying_ = false;
    // Rows were rebuilt with no selection, so the environment's selectedID is matched again
    // against the new rows.
    applySelection();
}

QTreeWidgetItem* StorageServersListView::addRow(QTreeWidgetItem* section, const nvr::StorageServerDescriptor& entry,
                                                const char* symbol) {
    const QString name = QString::fromStdString(entry.name);
    auto* row = new QTreeWidgetItem(section, QStringList{name});
    // A name longer than the sidebar is wide is cut off; its tool tip shows it whole (every row has one, so it
    // does not come and go as the sidebar is resized).
    row->setToolTip(0, plainTextToolTip(name));
    row->setIcon(0, symbolIcon(symbol));
    // The id is stored as text. applySelection compares that text, and writeSelection parses it
    // back into an id.
    row->setData(0, idRole, QString::fromStdString(entry.id.string()));
    row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return row;
}

void StorageServersListView::applySelection() {
    applying_ = true;
    const auto& selected = env_.selectedID();
    // With no selectedID, wanted is empty, and the isEmpty check below stops it from matching any
    // row.
    const QString wanted = selected ? QString::fromStdString(selected->string()) : QString();
    QTreeWidgetItem* match = nullptr;
    // The outer loop stops at the first section that holds a match.
    for (int s = 0; s < tree_->topLevelItemCount() && !match; ++s) {
        auto* section = tree_->topLevelItem(s);
        for (int r = 0; r < section->childCount(); ++r) {
            if (!wanted.isEmpty() && section->child(r)->data(0, idRole).toString() == wanted) {
                match = section->child(r);
                break;
            }
        }
    }
    // Under single selection the old row is cleared first, so at most one row ends up selected.
    tree_->clearSelection();
    if (match) {
        match->setSelected(true);
        tree_->setCurrentItem(match);
    }
    applying_ = false;
}

void StorageServersListView::writeSelection() {
    if (applying_) {
        return;
    }
    auto items = tree_->selectedItems();
    if (items.isEmpty()) {
        // A click on a heading or on empty space chooses no entry: the chosen one stays.
        applySelection();
        return;
    }
    // Single selection gives at most one item, so the first one is the user's choice.
    env_.setSelectedID(platform::Uuid::parse(items.front()->data(0, idRole).toString().toStdString()));
}

void StorageServersListView::setShowAdd(bool value) {
    // A repeated value changes nothing and emits no signal.
    if (value == showAdd_) {
        return;
    }
    if (value) {
        // With no presenter, or a presenter that returns no sheet, the flag stays false and no
        // signal is emitted.
        QDialog* sheet = makeAddSheet_ ? makeAddSheet_(*this) : nullptr;
        if (!sheet) {
            return;
        }
        showAdd_ = true;
        addSheet_ = sheet;
        // However the sheet is finished, the flag goes back to false through this connection.
        connect(sheet, &QDialog::finished, this, [this] { setShowAdd(false); });
        sheet->setWindowModality(Qt::WindowModal);
        sheet->open();
    } else {
        showAdd_ = false;
        if (auto sheet = addSheet_) {
            // The pointer is cleared and the sheet disconnected before close(), so the finished
            // signal from closing cannot call setShowAdd again.
            addSheet_.clear();
            sheet->disconnect(this);
            sheet->close();
            sheet->deleteLater();
        }
    }
    emit showAddChanged(showAdd_);
}

void StorageServersListView::setAddSheetPresenter(std::function<QDialog*(StorageServersListView&)> makeSheet) {
    makeAddSheet_ = std::move(makeSheet);
}

} // namespace manager

// Compiled here, after the header, rather than with the other moc files: the environment header must come
// before any Qt header (Qt's "emit" macro).
#include "moc_StorageServersListView.cpp"
