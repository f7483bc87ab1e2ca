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
    // The table is as high as its header and rows, never lower than this; a long label or path is elided
    // (a path in the middle) so that every column stays in view.
    static constexpr int minimumTableHeight = 120;

    DiskListView(std::vector<nvr::DiskInfo> disks, bool canToggle, OnToggle onToggle, QWidget* parent = nullptr);
    ~DiskListView() override;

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
    void resizeEvent(QResizeEvent* event) override;
    void fill(Row& row, int index, const nvr::DiskInfo& disk);
    void setRecordingCell(Row& row, int index, QWidget* content);
    nvr::DiskRecordingToggle::Action actionFor(const std::string& diskID) const;

    std::vector<nvr::DiskInfo> disks_;
    bool canToggle_;
    OnToggle onToggle_;
    std::vector<Row> rows_;
    QLabel* emptyLabel_ = nullptr;
    QTableWidget* table_ = nullptr;
};

} // namespace manager
