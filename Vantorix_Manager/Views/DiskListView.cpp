/*
 * A group box that lists disks in a table: each row has a two-line cell with label and mount path,
 * four text value columns, and a recording column holding either a switch or a state label.
 * refresh() is the single path after any change: it rebuilds rows through restructure only when
 * the sequence of disk ids changes, refills every row, then fits the column widths and the table
 * height. Widths come from columnNeeds, which measures titles, labels and words, and from
 * fitColumns, which shares out the viewport's width; an event filter on the viewport repeats this
 * on every resize. Switches survive restructures, matched by disk id, and each calls the current
 * onToggle_ callback.
 */
#include "Vantorix_Manager/Views/DiskListView.hpp"

#include "Vantorix_Manager/Sheets/SheetSupport.hpp"

#include "Vantorix_Manager/Views/SymbolLabel.hpp"
#include "Vantorix_Manager/Views/ViewStyle.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>

namespace manager {

namespace {

// The callback and id are taken by value so the coroutine's frame owns its copies after the
// calling lambda is gone; an empty callback finishes at once.
asio::awaitable<void> runToggle(DiskListView::OnToggle onToggle, std::string diskID, bool isRecording) {
    if (onToggle) {
        co_await onToggle(std::move(diskID), isRecording);
    }
}

// The width a text takes, rounded up: elision and wrapping compare the exact width with the room there is.
int textWidth(const QFont& font, const QString& text) {
    // For example, an advance of 57.3 gives 58, so a text is never taken as narrower than it
    // draws.
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text)));
}

// The length of the first `count` characters of `text`, as the user sees characters (an accented letter or an
// emoji is one).
qsizetype firstCharacters(const QString& text, int count) {
    // Each toNextBoundary step moves past one grapheme; a result of -1 means the text ended first,
    // and the whole size is returned. A count of 0 gives 0.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        end = characters.toNextBoundary();
        if (end < 0)
            return text.size();
    }
    return end;
}

// The callout size of the table's values.
QFont valueFont(const QFont& base) {
    QFont font = base;
    // Only a font with a point size is scaled; a font sized in pixels reports -1 and keeps its
    // size.
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * 0.92);
    }
    return font;
}

} // namespace

DiskListView::DiskListView(std::vector<nvr::DiskInfo> disks, bool canToggle, OnToggle onToggle, QWidget* parent)
    : QGroupBox(QString::fromUtf8(groupTitle), parent), disks_(std::move(disks)), canToggle_(canToggle),
      onToggle_(std::move(onToggle)) {
    // refresh, called at the end, uses both emptyLabel_ and table_, so they must exist before it
    // runs.
    auto* layout = new QVBoxLayout(this);
    // A narrow inset at the sides: at the first window size every pixel the table gets goes to its disk column.
    const QMargins inset = layout->contentsMargins();
    layout->setContentsMargins(sideInset, inset.top(), sideInset, inset.bottom());
    emptyLabel_ = makeCalloutLabel(QString::fromUtf8(emptyText), true, this);
    emptyLabel_->setContentsMargins(0, 8, 0, 8);
    emptyLabel_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    emptyLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(emptyLabel_);

    table_ = new QTableWidget(0, columnCount, this);
    QStringList titles;
    for (const char* text : columnTitles) {
        titles << QString::fromUtf8(text);
    }
    table_->setHorizontalHeaderLabels(titles);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    table_->verticalHeader()->setVisible(false);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The columns share the table's width (fitColumns): values wrap between words, labels and paths elide.
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setMinimumSectionSize(1);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->setWordWrap(true);
    // The viewport's width is the room the columns share; eventFilter refits widths and height
    // whenever it changes.
    table_->viewport()->installEventFilter(this);
    // No vertical scrolling: fitTableHeight sizes the table to show every row, and the fixed
    // vertical policy keeps that height.
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    table_->horizontalHeader()->setSectionsClickable(false);
    // Column titles in the smaller size of a table's header, leaving the room to the values.
    table_->horizontalHeader()->setFont(captionFont(table_->font()));
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    layout->addWidget(table_);
    refresh();
}

DiskListView::~DiskListView() = default;

void DiskListView::setDisks(std::vector<nvr::DiskInfo> disks) {
    disks_ = std::move(disks);
    refresh();
}

void DiskListView::setCanToggle(bool canToggle) {
    if (canToggle_ == canToggle) {
        return;
    }
    canToggle_ = canToggle;
    refresh();
}

// Each action holds its own copy of the callback, so existing switches keep calling the old one
// unless they are given new actions here.
void DiskListView::setOnToggle(OnToggle onToggle) {
    onToggle_ = std::move(onToggle);
    for (auto& row : rows_) {
        if (row.toggle) {
            row.toggle->setOnToggle(actionFor(row.id));
        }
    }
}

// A linear search over rows_, whose order follows disks_; -1 when no row has the id.
int DiskListView::rowOf(const std::string& diskID) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == diskID) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

nvr::DiskRecordingToggle* DiskListView::toggleFor(const std::string& diskID) const {
    int index = rowOf(diskID);
    // QPointer yields null once the widget is deleted, so a removed switch or label returns
    // nullptr as well.
    return index < 0 ? nullptr : rows_[static_cast<std::size_t>(index)].toggle.data();
}

SymbolLabel* DiskListView::recordingLabelFor(const std::string& diskID) const {
    int index = rowOf(diskID);
    return index < 0 ? nullptr : rows_[static_cast<std::size_t>(index)].stateLabel.data();
}

nvr::DiskRecordingToggle::Action DiskListView::actionFor(const std::string& diskID) const {
    // The lambda copies onToggle_ and the id when it is made; a later change of onToggle_ reaches
    // it only through setOnToggle or fill.
    return [onToggle = onToggle_, diskID](bool isRecording) { return runToggle(onToggle, diskID, isRecording); };
}

void DiskListView::refresh() {
    emptyLabel_->setVisible(disks_.empty());
    table_->setVisible(!disks_.empty());
    // The rows are kept only if count and ids match in order; two disks swapping places also
    // triggers restructure.
    bool sameRows = rows_.size() == disks_.size();
    for (std::size_t i = 0; sameRows && i < disks_.size(); ++i) {
        sameRows = rows_[i].id == disks_[i].id;
    }
    if (!sameRows) {
        restructure();
    }
    // Values are filled before fitting because columnNeeds measures the texts just set, and the
    // height is fitted after the widths because wrapped values grow taller in narrower columns.
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        fill(rows_[i], static_cast<int>(i), disks_[i]);
    }
    fitColumnWidths();
    fitTableHeight();
    // Other disks or other values may need another least width, which the detail column keeps.
    const int least = minimumSizeHint().width();
    if (least != leastWidth_) {
        leastWidth_ = least;
        updateGeometry();
    }
}

// Shares `available` among the columns: the switch column always at its natural width, the values
// at natural, at a proportional cut, or at least, and the disk column taking the rest. For
// instance, with 600 available, a switch of 80, values natural 100 and least 60 each, and a disk
// natural of 300, least 50 and kept 120: diskKept is 150 and 370 is left for values, so each gives
// up part of 30 and the disk gets 150.
std::array<int, DiskListView::columnCount> DiskListView::fitColumns(int available,
                                                                    const std::array<ColumnNeeds, columnCount>& needs) {
    constexpr int valueColumns[] = {usedColumn, freeColumn, storedColumn, retentionColumn};
    // A negative width, as before the first layout, is treated as no room at all.
    available = std::max(available, 0);
    std::array<int, columnCount> least{};
    std::array<int, columnCount> natural{};
    for (int c = 0; c < columnCount; ++c) {
        least[c] = std::max(needs[c].least, 0);
        natural[c] = std::max(needs[c].natural, least[c]);
    }
    // A switch is never cut.
    least[recordingColumn] = natural[recordingColumn];
    int valuesNatural = 0;
    int valuesLeast = 0;
    for (int c : valueColumns) {
        valuesNatural += natural[c];
        valuesLeast += least[c];
    }
    const int recording = natural[recordingColumn];
    std::array<int, columnCount> widths{};
    // The disk column receives whatever the other columns leave, which can be more than its
    // natural width.
    auto diskTakesTheRest = [&] {
        int others = 0;
        for (int c = 0; c < columnCount; ++c)
            others += c == diskColumn ? 0 : widths[c];
        widths[diskColumn] = available - others;
        return widths;
    };

    widths[recordingColumn] = recording;
    const int diskKeeps = std::clamp(needs[diskColumn].kept, least[diskColumn], natural[diskColumn]);
    // The disk column keeps its kept width, or a quarter of the room if larger, but never more
    // than its natural width; e.g. 600 available gives 150 when the natural width allows.
    const int diskKept = std::max(diskKeeps, std::min(natural[diskColumn], available / 4));
    const int forValues = available - recording - diskKept;
    // The second test lets all columns take their natural widths whenever they fit together, even
    // if forValues alone falls short.
    if (forValues >= valuesNatural || recording + valuesNatural + natural[diskColumn] <= available) {
        for (int c : valueColumns)
            widths[c] = natural[c];
        return diskTakesTheRest();
    }
    if (forValues >= valuesLeast) {
        // Every value column gives up the same share of what it can spare; the shares add up to what is needed.
        const long long spare = valuesNatural - valuesLeast;
        const long long given = valuesNatural - forValues;
        long long spareSoFar = 0;
        long long givenSoFar = 0;
        for (int c : valueColumns) {
            spareSoFar += natural[c] - least[c];
            // Working from running totals rounds each cut so the sum is exact: giving 30 from four
            // spares of 40 yields totals 7, 15, 22, 30, so the cuts are 7, 8, 7, 8.
            const long long givenByNow = given * spareSoFar / spare;
            widths[c] = natural[c] - static_cast<int>(givenByNow - givenSoFar);
            givenSoFar = givenByNow;
        }
        return diskTakesTheRest();
    }
    for (int c : valueColumns)
        widths[c] = least[c];
    // With the values at their least, the disk column still gets the rest as long as that rest
    // reaches its own least.
    if (available - recording - valuesLeast >= least[diskColumn]) {
        return diskTakesTheRest();
    }
    // Narrower than the least widths: a broken number would read as two, so the table scrolls instead.
    return least;
}

std::array<DiskListView::ColumnNeeds, DiskListView::columnCount> DiskListView::columnNeeds() const {
    std::array<ColumnNeeds, columnCount> needs{};
    const auto* header = table_->horizontalHeader();
    for (int c = 0; c < columnCount; ++c) {
        // Down to the least widths a title is shown whole.
        needs[c].natural = needs[c].least = header->sectionSizeHint(c);
    }
    // Every row can only raise a column's needs: the widest text sets the natural width, the
    // widest unbreakable piece the least.
    auto need = [&needs](int column, int natural, int least) {
        needs[column].natural = std::max(needs[column].natural, natural);
        needs[column].least = std::max(needs[column].least, least);
    };
    QStyleOptionViewItem option;
    // The option is set up from the table so the delegate measures items as it will draw them.
    option.initFrom(table_);
    option.widget = table_;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const int row = static_cast<int>(i);
        const auto& labels = rows_[i];
        const auto* cell = table_->cellWidget(row, diskColumn);
        // The disk cell's layout margins are added around the text on both sides, as the labels
        // sit inside them.
        const auto margins = cell && cell->layout() ? cell->layout()->contentsMargins() : QMargins();
        const int around = margins.left() + margins.right();
        int text = 0;
        int shortest = 0;
        // The natural width is the wider full text of label and mount path; the least is the wider
        // of their two-ellipsis minimums.
        for (const ElidedLabel* label : {labels.label, labels.mountPath}) {
            text = std::max(text, textWidth(label->font(), label->fullText()));
            shortest = std::max(shortest, label->minimumSizeHint().width());
        }
        need(diskColumn, text + around, shortest + around);
        const QString& label = labels.label->fullText();
        // A label longer than keptLabelCharacters is measured as that many characters plus an
        // ellipsis, a shorter one whole; fitColumns keeps at least this width for the disk column.
        const qsizetype kept = firstCharacters(label, keptLabelCharacters);
        const QString keptText = kept < label.size() ? label.left(kept) + QChar(0x2026) : label;
        needs[diskColumn].kept = std::max(needs[diskColumn].kept, textWidth(labels.label->font(), keptText) + around);

        // The loop relies on the four value columns lying between usedColumn and recordingColumn.
        for (int column = usedColumn; column < recordingColumn; ++column) {
            const auto index = table_->model()->index(row, column);
            const auto* item = table_->item(row, column);
            // The delegate's own width for the whole text; what it adds around the text stays around a word.
            const int whole = table_->itemDelegateForIndex(index)->sizeHint(option, index).width();
            // The padding is the delegate's width minus the bare text width, never below zero.
            const int around = std::max(0, whole - textWidth(item->font(), item->text()));
            int widestWord = 0;
            // Words are split on spaces only, so a value's least width is its widest word plus the
            // padding, and wrapping happens only between words.
            for (const auto& word : item->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                widestWord = std::max(widestWord, textWidth(item->font(), word));
            need(column, whole, widestWord + around);
        }

        if (const auto* recording = table_->cellWidget(row, recordingColumn)) {
            const int width = recording->sizeHint().width();
            need(recordingColumn, width, width);
        }
    }
    // The switch column's least equals its natural width, matching what fitColumns does for it.
    needs[recordingColumn].least = needs[recordingColumn].natural;
    return needs;
}

int DiskListView::cellMargin() const {
    // The item delegate's own margin around a value's text: labels, values and switches line up alike.
    return table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1;
}

QSize DiskListView::minimumSizeHint() const {
    return widenedForColumns(QGroupBox::minimumSizeHint(), table_->minimumSizeHint().width(), true);
}

QSize DiskListView::sizeHint() const {
    return widenedForColumns(QGroupBox::sizeHint(), table_->sizeHint().width(), false);
}

// The table's own hint width inside the group box's hint is replaced by the sum of the column
// needs plus the frame, but the hint never shrinks; e.g. hint 300, table hint 200 and columns 450
// give 550.
QSize DiskListView::widenedForColumns(QSize hint, int tableHint, bool least) const {
    if (rows_.empty())
        return hint;
    int columns = 2 * table_->frameWidth();
    for (const auto& need : columnNeeds())
        columns += least ? need.least : std::max(need.natural, need.least);
    hint.setWidth(std::max(hint.width(), hint.width() - tableHint + columns));
    return hint;
}

void DiskListView::fitColumnWidths() {
    if (rows_.empty())
        return;
    // Columns are sized to the viewport, the area inside the frame and scroll bars.
    const auto widths = fitColumns(table_->viewport()->width(), columnNeeds());
    auto* header = table_->horizontalHeader();
    bool changed = false;
    for (int c = 0; c < columnCount; ++c) {
        if (header->sectionSize(c) != widths[c]) {
            header->resizeSection(c, widths[c]);
            changed = true;
        }
    }
    if (changed) {
        // The cells' widgets (labels, switches) take their new widths now, not on a later turn of the loop.
        table_->doItemsLayout();
    }
}

bool DiskListView::eventFilter(QObject* watched, QEvent* event) {
    // Only viewport resizes are handled; the event is always passed on.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitColumnWidths();
        fitTableHeight();
    }
    return QGroupBox::eventFilter(watched, event);
}

void DiskListView::fitTableHeight() {
    // Rows take their heights after the widths are set, since a value wrapped in a narrower column
    // needs a taller row.
    table_->resizeRowsToContents();
    int height = 2 * table_->frameWidth() + table_->horizontalHeader()->sizeHint().height();
    for (int row = 0; row < table_->rowCount(); ++row) {
        height += table_->rowHeight(row);
    }
    // The header being longer than the viewport means fitColumns fell back to least widths, so the
    // horizontal scroll bar is shown and its height is added.
    if (table_->horizontalHeader()->length() > table_->viewport()->width()) {
        height += table_->horizontalScrollBar()->sizeHint().height();
    }
    // The table never gets lower than minimumTableHeight, even with few rows.
    table_->setFixedHeight(std::max(minimumTableHeight, height));
}

void DiskListView::resizeEvent(QResizeEvent* event) {
    QGroupBox::resizeEvent(event);
    // A narrower table may need its scroll bar, a wider one no longer.
    fitTableHeight();
}

void DiskListView::restructure() {
    // The switches of disks that stay move to their new rows, pending values and running changes included.
    std::map<std::string, QPointer<nvr::DiskRecordingToggle>> kept;
    for (auto& row : rows_) {
        if (row.toggle) {
            // Switches are detached before setRowCount(0), which deletes the old cell widgets and
            // everything inside them.
            row.toggle->setParent(nullptr);
            kept[row.id] = row.toggle;
        }
    }
    table_->setRowCount(0);
    rows_.clear();
    table_->setRowCount(static_cast<int>(disks_.size()));
    for (std::size_t i = 0; i < disks_.size(); ++i) {
        Row row;
        row.id = disks_[i].id;
        // The cell has no parent until setCellWidget, which hands it to the table.
        auto* cell = new QWidget();
        auto* lines = new QVBoxLayout(cell);
        lines->setContentsMargins(cellMargin(), 3, cellMargin(), 3);
        lines->setSpacing(2);
        row.label = new ElidedLabel(cell, Qt::ElideRight);
        row.mountPath = new ElidedLabel(cell, Qt::ElideMiddle);
        // The mount path takes the caption size, with the same guard against fonts that have no
        // point size.
        auto captionFont = row.mountPath->font();
        if (captionFont.pointSizeF() > 0) {
            captionFont.setPointSizeF(captionFont.pointSizeF() * 0.85);
        }
        row.mountPath->setFont(captionFont);
        auto palette = row.mountPath->palette();
        // The secondary colour is set on the palette's WindowText, which is the role the label
        // paints its text with.
        palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
        row.mountPath->setPalette(palette);
        lines->addWidget(row.label);
        lines->addWidget(row.mountPath);
        table_->setCellWidget(static_cast<int>(i), diskColumn, cell);
        for (int column = usedColumn; column < recordingColumn; ++column) {
            auto* item = new QTableWidgetItem();
            item->setFlags(Qt::ItemIsEnabled);
            // The retention column uses the proportional value font; the size columns use digits
            // of equal width so changing numbers stay aligned.
            item->setFont(column == retentionColumn ? valueFont(table_->font())
                                                    : monospacedDigitFont(valueFont(table_->font())));
            item->setTextAlignment(Qt::AlignLeading | Qt::AlignVCenter);
            // Only the used column keeps the primary text colour.
            if (column != usedColumn) {
                item->setForeground(secondaryTextColor(table_->palette()));
            }
            table_->setItem(static_cast<int>(i), column, item);
        }
        // The switch is reused only if it still exists; it stays parentless here, and fill places
        // it into a cell.
        if (auto found = kept.find(row.id); found != kept.end() && found->second) {
            row.toggle = found->second;
            kept.erase(found);
        }
        rows_.push_back(std::move(row));
    }
    // Switches left in the map belong to disks no longer listed and are deleted.
    for (auto& [id, toggle] : kept) {
        delete toggle.data();
    }
}

void DiskListView::setRecordingCell(Row& row, int index, QWidget* content) {
    auto* cell = new QWidget();
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(cellMargin(), 2, cellMargin(), 2);
    layout->addWidget(content, 0, Qt::AlignLeading | Qt::AlignVCenter);
    layout->addStretch(1);
    // Replacing the cell deletes the old container; a switch that moves on is taken out of it first.
    if (row.toggle && row.toggle != content && row.toggle->parent()) {
        row.toggle->setParent(nullptr);
    }
    table_->setCellWidget(index, recordingColumn, cell);
    // A widget given a new parent is hidden until shown, so the content is shown once it sits in
    // the new cell.
    content->show();
}

void DiskListView::fill(Row& row, int index, const nvr::DiskInfo& disk) {
    row.label->setFullText(QString::fromStdString(disk.label));
    row.mountPath->setFullText(QString::fromStdString(disk.mountPath));
    const QString missing = QString::fromUtf8(missingValue);
    table_->item(index, usedColumn)->setText(QString::fromStdString(disk.formattedUsage()));
    table_->item(index, freeColumn)->setText(QString::fromStdString(disk.formattedFree()));
    auto stored = disk.formattedBytesStored();
    table_->item(index, storedColumn)->setText(stored ? QString::fromStdString(*stored) : missing);
    auto retention = disk.formattedRetention();
    table_->item(index, retentionColumn)->setText(retention ? QString::fromStdString(*retention) : missing);

    if (canToggle_) {
        if (row.stateLabel) {
            // Clearing the pointer drops only the reference; the label goes with its cell when
            // setRecordingCell replaces that cell.
            row.stateLabel.clear();
        }
        if (!row.toggle) {
            row.toggle = new nvr::DiskRecordingToggle(disk.isEnabled, false, actionFor(disk.id));
            setRecordingCell(row, index, row.toggle);
        } else {
            // A switch that already exists is updated in place and keeps any change still running.
            row.toggle->setIsOn(disk.isEnabled);
            row.toggle->setOnToggle(actionFor(disk.id));
            // A switch with no parent came through restructure and still needs a cell in its new
            // row.
            if (!row.toggle->parent()) {
                setRecordingCell(row, index, row.toggle);
            }
        }
        return;
    }
    if (row.toggle) {
        // Without a way to switch, a change still running is abandoned along with its switch.
        delete row.toggle.data();
    }
    // Recording is shown in red with a filled record symbol, paused in the secondary colour with a
    // pause symbol.
    const QColor color = disk.isEnabled ? QColor(Qt::red) : secondaryTextColor(table_->palette());
    const char* symbol = disk.isEnabled ? "record.circle.fill" : "pause.circle";
    const QString text = QString::fromUtf8(disk.isEnabled ? recordingText : pausedText);
    // The state label and its cell are created once; later fills only change its symbol, text and
    // colour.
    if (!row.stateLabel) {
        row.stateLabel = new SymbolLabel();
        row.stateLabel->setFont(valueFont(table_->font()));
        row.stateLabel->set(symbol, text, color);
        setRecordingCell(row, index, row.stateLabel);
    } else {
        row.stateLabel->set(symbol, text, color);
    }
}

} // namespace manager
