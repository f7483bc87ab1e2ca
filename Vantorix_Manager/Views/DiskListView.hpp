#pragma once

// The disks the Storage Server reports: one table row per disk with its space, stored footage and retention,
// and per disk a recording switch (or, without a way to switch, a read-only "Recording" or "Paused").
//
// A new status arrives every few seconds; rows are updated in place, keyed by disk id, so a switch whose
// change is still running keeps its pending value across the update.

// Before any Qt header (Qt's "emit" macro).
#include "NvrStorageDaemon/UI/DiskRecordingToggle.hpp"

#include "NvrAPI/DiskInfo.hpp"

#include <QGroupBox>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QTableWidget;

namespace manager {

class ElidedLabel;
class SymbolLabel;

class DiskListView : public QGroupBox {
    Q_OBJECT
public:
    // Switches recording of one disk; an exception reaches the switch, which logs it and shows the disk's
    // state again. Runs on the main-thread executor.
    using OnToggle = std::function<asio::awaitable<void>(std::string diskID, bool isRecording)>;

    static constexpr const char* groupTitle = "Disks";
    static constexpr const char* emptyText = "No disks reported by the daemon yet.";
    static constexpr const char* recordingText = "Recording";
    static constexpr const char* pausedText = "Paused";
    static constexpr const char* missingValue = "\u2014";
    enum Column { diskColumn, usedColumn, freeColumn, storedColumn, retentionColumn, recordingColumn, columnCount };
    static constexpr const char* columnTitles[columnCount] = {"Disk",   "Used",      "Free",
                                                              "Stored", "Retention", "Recording"};
    // Between the group box's frame and the table, at either side.
    static constexpr int sideInset = 4;
    // The table is as high as its header and rows, never lower than this.
    static constexpr int minimumTableHeight = 120;

    // What one column needs: its width with every text on one line, the least width at which it still shows
    // its title and every word whole (a value wraps between words, a label or path is elided), and the width it
    // keeps while the value columns are wider than their least (the disk column: the first ten characters of
    // each label, enough to tell the disks apart; no more than its least when 0).
    struct ColumnNeeds {
        int natural = 0;
        int least = 0;
        int kept = 0;
    };
    // How many characters of a label the disk column keeps before the value columns take more than their least.
    static constexpr int keptLabelCharacters = 10;
    // The column widths of a table `available` pixels wide. Where every column fits at its natural width, the
    // disk column takes what is left over. Otherwise the value columns give way first, down to their least
    // widths (their texts wrap between words, the rows grow taller), while the disk column keeps its natural
    // width or a quarter of the table, whichever is less, and never less than its kept width; then the disk
    // column gives way (its texts elide), down to its least. The "Recording" column, the one control, keeps its
    // natural width. No column ever gets less than its least, so no number is broken or elided: a table
    // narrower than all the least widths together is as wide as they are, and scrolls sideways.
    static std::array<int, columnCount> fitColumns(int available, const std::array<ColumnNeeds, columnCount>& needs);

    // Wide enough for every column at its least width: the detail column never gets narrower than this.
    QSize minimumSizeHint() const override;

    DiskListView(std::vector<nvr::DiskInfo> disks, bool canToggle, OnToggle onToggle, QWidget* parent = nullptr);
    ~DiskListView() override;

    // Wide enough for every column at its natural width.
    QSize sizeHint() const override;

    const std::vector<nvr::DiskInfo>& disks() const { return disks_; }
    bool canToggle() const { return canToggle_; }
    void setDisks(std::vector<nvr::DiskInfo> disks);
    void setCanToggle(bool canToggle);
    void setOnToggle(OnToggle onToggle);

    QLabel* emptyLabel() const { return emptyLabel_; }
    QTableWidget* table() const { return table_; }
    // The row of a disk, or -1.
    int rowOf(const std::string& diskID) const;
    // The switch or the read-only label of a disk's "Recording" cell; null when that cell shows the other.
    nvr::DiskRecordingToggle* toggleFor(const std::string& diskID) const;
    SymbolLabel* recordingLabelFor(const std::string& diskID) const;

private:
    struct Row {
        std::string id;
        ElidedLabel* label = nullptr;
        ElidedLabel* mountPath = nullptr;
        QPointer<nvr::DiskRecordingToggle> toggle;
        QPointer<SymbolLabel> stateLabel;
    };

    void refresh();
    void restructure();
    void fitTableHeight();
    void fitColumnWidths();
    std::array<ColumnNeeds, columnCount> columnNeeds() const;
    int cellMargin() const;
    // `hint`, the group box's, widened so that its table (whose own hint is `tableHint`) gets every column at its
    // least or its natural width.
    QSize widenedForColumns(QSize hint, int tableHint, bool least) const;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void fill(Row& row, int index, const nvr::DiskInfo& disk);
    void setRecordingCell(Row& row, int index, QWidget* content);
    nvr::DiskRecordingToggle::Action actionFor(const std::string& diskID) const;

    std::vector<nvr::DiskInfo> disks_;
    bool canToggle_;
    OnToggle onToggle_;
    std::vector<Row> rows_;
    QLabel* emptyLabel_ = nullptr;
    QTableWidget* table_ = nullptr;
    int leastWidth_ = -1;
};

} // namespace manager
