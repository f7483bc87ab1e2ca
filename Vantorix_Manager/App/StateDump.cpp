/*
 * Writes the window's visible state to a file as compact JSON whenever it may have changed: the
 * selection, the detail view's headline and the texts of its disk table's cells. Changes to the
 * environment, every zero-parameter signal of the followed detail view's view model, and changes
 * to the disk table's model all call schedule. Schedule folds them into one flush on the next
 * event-loop turn. Flush first follows whatever detail view the window shows now, then builds the
 * state and writes it through QSaveFile only when the bytes differ from the last successful write.
 */
#include "Vantorix_Manager/App/StateDump.hpp"

#include <QDialog>
#include <QMessageBox>

#pragma push_macro("emit")
#undef emit
#include "NvrStorageDaemon/UI/DiskRecordingToggle.hpp"
#include "Vantorix_Manager/Views/DiskListView.hpp"
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#pragma pop_macro("emit")

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMetaMethod>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace manager {

namespace {

// Null when nothing is selected or when the selected id is absent from the descriptors; otherwise
// an object with the id and name.
QJsonValue selection(const ManagerEnvironment& env) {
    const auto& selected = env.selectedID();
    if (!selected)
        return QJsonValue::Null;
    const auto& entries = env.descriptors();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == *selected; });
    if (found == entries.end())
        return QJsonValue::Null; // the placeholder is up: no entry is shown as selected
    return QJsonObject{{"id", QString::fromStdString(found->id.string())},
                       {"name", QString::fromStdString(found->name)}};
}

// What one cell of the disk table shows: its item's text, or the texts of its widget's visible labels, or
// the state its recording switch shows.
QString cellText(const QTableWidget& table, int row, int column, const QWidget& window) {
    // The item's text wins, then a recording switch, then the labels; for example, two visible
    // labels "Disk 1" and "4 TB" give "Disk 1\n4 TB".
    if (const auto* item = table.item(row, column))
        return item->text();
    const QWidget* cell = table.cellWidget(row, column);
    if (!cell)
        return {};
    if (const auto* toggle = cell->findChild<const nvr::DiskRecordingToggle*>())
        return toggle->shownValue() ? QStringLiteral("on") : QStringLiteral("off");
    QStringList texts;
    // Visibility is judged relative to the window, so labels hidden anywhere up to it are left
    // out.
    for (const auto* label : cell->findChildren<const QLabel*>())
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts << label->text();
    return texts.join(QLatin1Char('\n'));
}

QJsonArray diskRows(const StorageServerDetailView& detail, const QWidget& window) {
    QJsonArray rows;
    const auto* table = detail.diskList()->table();
    // An empty array when the disks area or the table is hidden, so the dump matches what is on
    // screen.
    if (!detail.disksArea()->isVisibleTo(&window) || !table->isVisibleTo(&window))
        return rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QJsonArray cells;
        for (int column = 0; column < table->columnCount(); ++column)
            cells.append(cellText(*table, row, column, window));
        rows.append(cells);
    }
    return rows;
}

} // namespace

StateDump::StateDump(ManagerRootView& window, QString path)
    : QObject(&window), window_(window), path_(std::move(path)) {
    connect(&window_.env(), &ManagerEnvironment::selectedIDChanged, this, &StateDump::schedule);
    connect(&window_.env(), &ManagerEnvironment::descriptorsChanged, this, &StateDump::schedule);
    // Produces the first dump without waiting for a change.
    schedule();
}

StateDump::~StateDump() = default;

QJsonObject StateDump::visibleState(const ManagerRootView& window) {
    // The headline stays null and the disks stay empty while the placeholder, or any widget other
    // than a StorageServerDetailView, is shown.
    QJsonObject state{{"selection", selection(window.env())}, {"headline", QJsonValue::Null}, {"disks", QJsonArray()}};
    if (const auto* detail = qobject_cast<const StorageServerDetailView*>(window.detail())) {
        state["headline"] = detail->statusBox()->headlineLabel()->text();
        state["disks"] = diskRows(*detail, window);
    }
    return state;
}

bool StateDump::replaceAtomically(const QString& path, const QByteArray& bytes) {
    // QSaveFile writes a temporary file in the target's folder and renames it over the target on commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write is abandoned, so the target keeps its old contents.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void StateDump::schedule() {
    // At most one flush is pending, however many changes arrive in one turn.
    if (scheduled_)
        return;
    scheduled_ = true;
    // The zero-time timer runs after the events already queued; its context object is this, so it
    // is dropped if this is destroyed.
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        flush();
    });
}

void StateDump::follow(QWidget* detail) {
    // The same view keeps its connections.
    if (detail == followed_.data())
        return;
    // Connections to the previously followed view are removed before any new ones are made.
    for (const auto& connection : detailConnections_)
        disconnect(connection);
    detailConnections_.clear();
    followed_ = detail;
    auto* view = qobject_cast<StorageServerDetailView*>(detail);
    if (!view)
        return;
    // Every change of the view model may change the status line or the disk table.
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("schedule()"));
    const QMetaObject* vmType = view->vm().metaObject();
    for (int index = 0; index < vmType->methodCount(); ++index) {
        const QMetaMethod method = vmType->method(index);
        // Only parameterless signals are connected, to match schedule's empty signature.
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0)
            detailConnections_.push_back(connect(&view->vm(), method, this, slot));
    }
    // Edits to the disk table's rows and cells reach schedule through its model.
    const auto* model = view->diskList()->table()->model();
    detailConnections_.push_back(connect(model, &QAbstractItemModel::dataChanged, this, &StateDump::schedule));
    detailConnections_.push_back(connect(model, &QAbstractItemModel::rowsInserted, this, &StateDump::schedule));
    detailConnections_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, &StateDump::schedule));
    detailConnections_.push_back(connect(model, &QAbstractItemModel::modelReset, this, &StateDump::schedule));
}

void StateDump::flush() {
    // Follows before building the state, so a newly shown detail view is watched from this flush
    // on.
    follow(window_.detail());
    const QByteArray bytes = QJsonDocument(visibleState(window_)).toJson(QJsonDocument::Compact);
    if (bytes == written_)
        return;
    // The written bytes are recorded only on success, so a failed write is tried again on the next
    // change.
    if (replaceAtomically(path_, bytes))
        written_ = bytes;
}

} // namespace manager

// Compiled here, after the header, rather than with the other moc files: the environment header must come
// before any Qt header (Qt's "emit" macro).
#include "moc_StateDump.cpp"
