#pragma once

// What the main window shows, written as JSON to a file for tests that drive the built program from outside
// (they cannot look into its widgets). Written once at start and again whenever the shown state changes;
// each write replaces the file atomically, so a reader sees the whole previous or the whole new document.
//
//   {"selection": {"id": "<uuid>", "name": "This Mac"} | null,
//    "headline":  "Storage Server is running" | null,    // the detail screen's status line, null without one
//    "disks":     [["Main\n/mnt/a", "600 B of 1 KB", ...], ...]}   // the disk table's rows while it is shown
//
// Each disk row holds its cells' visible texts in column order: a cell of several labels joins them with
// "\n", and a recording switch reads "on" or "off".

#include "Vantorix_Manager/App/ManagerRootView.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace manager {

class StateDump : public QObject {
    Q_OBJECT

public:
    // Follows `window` (which must outlive the dump) and writes its state to `path` once the event loop runs.
    StateDump(ManagerRootView& window, QString path);
    ~StateDump() override;

    // The state `window` shows now, in the form above.
    static QJsonObject visibleState(const ManagerRootView& window);
    // Replaces the file at `path` with `bytes` through a temporary file beside it; false when that failed,
    // which leaves the previous file as it was.
    static bool replaceAtomically(const QString& path, const QByteArray& bytes);

    // Writes the state now when it differs from what was written last.
    void flush();

private slots:
    // Asks for a flush once the current event has been handled, after the views have taken their change in.
    void schedule();

private:
    void follow(QWidget* detail);

    ManagerRootView& window_;
    QString path_;
    QByteArray written_;
    bool scheduled_ = false;
    QPointer<QWidget> followed_;
    std::vector<QMetaObject::Connection> detailConnections_;
};

} // namespace manager
