// The main window at the size it opens with (its minimum), this computer's daemon running with its disks
// listed: the detail column never scrolls sideways, every column of the disk table is in view with the
// recording switches whole, values wrap between words (no number is broken or cut), labels keep their first ten
// characters where the switches leave room, a long advertised name wraps inside the word, and the sidebar's
// handle stops where the detail column's content begins.

// Before any Qt header (Qt's "emit" macro).
#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/Views/DiskListView.hpp"
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#include "Vantorix_Manager/Views/StorageServerSectionView.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "Vantorix_Manager/App/ManagerRootView.hpp"
#include "Vantorix_Manager/Sheets/SheetSupport.hpp"
#include "Vantorix_Manager/Views/SymbolLabel.hpp"
#include "support/ChildProcess.hpp"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using manager::DiskListView;
using manager::StorageServerDetailView;
using manager::StorageServerDetailVM;
using RunState = nvr::DaemonControl::RunState;

// A name without a place to break: "Storage Server (" + 46 characters + ")" is 63 bytes.
const std::string longComputerName = "VantorixRecorderNorthBuildingBasementRackSeven";

// Builds one disk per label/path pair by copying the entries of `twoDisks()` in turn and replacing
// only id, label and mount path. With three pairs, the copies come from templates 0, 1 and 0
// again, and the ids are "disk-0", "disk-1" and "disk-2". An empty list gives no disks.
std::vector<nvr::DiskInfo> labelled(const std::vector<std::pair<std::string, std::string>>& labelsAndPaths) {
    auto disks = view_testing::twoDisks();
    std::vector<nvr::DiskInfo> result;
    for (std::size_t i = 0; i < labelsAndPaths.size(); ++i) {
        auto disk = disks[i % disks.size()];
        // Each copy gets its own id, because the checks find rows, switches and labels by id; two
        // copies of the same template would otherwise share one.
        disk.id = "disk-" + std::to_string(i);
        disk.label = labelsAndPaths[i].first;
        disk.mountPath = labelsAndPaths[i].second;
        result.push_back(disk);
    }
    return result;
}

// Whether `inner` lies within `outer` from left to right (rows further down may be scrolled to).
bool horizontallyInside(const QRect& inner, const QRect& outer) {
    // Only left and right edges are compared; top and bottom are ignored, so a rect below the
    // visible area still counts as inside.
    return inner.left() >= outer.left() && inner.right() <= outer.right();
}

// Each test case calls `open`, which replaces the previous window, so every case measures a
// freshly built window at its first size.
class MainWindowFirstSizeTest : public testing::Test {
protected:
    // The Qt main-thread executor must be installed before any window or view model is built,
    // since they post work to it.
    void SetUp() override { platform::desktop::installQtMainThreadExecutor(); }
    void TearDown() override {
        // The window goes first and pending events are then processed, so deletions and other work
        // it queued still run while the main-thread executor exists; the executor is reset only
        // after that.
        window.reset();
        QCoreApplication::processEvents();
        platform::MainThread::reset();
    }

    // The main window at its first size with this computer's entry selected and its daemon running under
    // `advertisedName`; with `canToggle`, the environment holds a daemon client, so the disks have switches.
    // The detail screen's loops never run.
    StorageServerDetailView& open(std::vector<nvr::DiskInfo> disks, bool canToggle,
                                  std::string advertisedName = "Storage Server (Desk)") {
        // The old window must be gone before `fixture` is replaced, since its discovery task waits
        // on that fixture's executor for as long as the window lives.
        window.reset();
        // The environment's discovery task waits on the fixture's executor for as long as the window lives.
        fixture = std::make_unique<view_testing::EnvironmentFixture>(
            std::vector{view_testing::entry(view_testing::localID, "This Mac", true)});
        // Selecting this computer's entry before the window is built makes the window call
        // `makeDetail` for it at start.
        fixture->environment->setSelectedID(platform::Uuid::parse(view_testing::localID));
        if (canToggle) {
            // The service runs on the fixture's one-thread `group`; having a daemon service in the
            // environment is what makes the disk list offer switches instead of read-only labels.
            auto settings = manager::ManagerEnvironment::daemonServiceSettings(12543);
            settings.eventLoopGroup = &group;
            fixture->environment->setDaemonNVRService(nvr::OldHttpService::make(settings));
        }
        // Called by the root view to build the detail screen. It captures `disks`,
        // `advertisedName` and the fixture by reference. It uses production dependencies except
        // for the plist path, which points into the temporary folder.
        auto makeDetail = [&](const nvr::StorageServerDescriptor& descriptor, manager::ManagerEnvironment& env) {
            auto dependencies = StorageServerDetailVM::Dependencies::production();
            dependencies.daemonControl.mainPlistPath = (plistFolder.path() / "daemon.plist").string();
            // The plist only has to exist for the daemon to read as installed; its content is not
            // examined here.
            std::ofstream(dependencies.daemonControl.mainPlistPath) << "<plist/>"; // installed
            auto vm = std::make_unique<StorageServerDetailVM>(descriptor, manager::DaemonStatusProbe(), dependencies);
            // The view model's state is set directly (running, advertised, seen on the network,
            // with the given disks), so the view lays out as if the daemon had reported it.
            vm->setRawState(RunState::running);
            vm->setBonjourName(advertisedName);
            vm->setEverSeenBonjour(true);
            nvr::DaemonStatus status;
            status.disks = disks;
            vm->setServerStatus(status);
            // Passed as the detail's loop body; it returns at once, so nothing replaces the state
            // set above while the test measures.
            auto idle = [](std::shared_ptr<StorageServerDetailVM>,
                           manager::ManagerEnvironment*) -> asio::awaitable<void> { co_return; };
            // `detail` keeps a non-owning pointer. The fixture never deletes it; it is handed to
            // the window as its detail widget.
            detail = new StorageServerDetailView(std::move(vm), env, nullptr, {}, opener, idle);
            return static_cast<QWidget*>(detail);
        };
        window = std::make_unique<manager::ManagerRootView>(std::move(fixture->environment), makeDetail);
        // Events are processed twice, so layout work posted while handling the first round has
        // also run before anything is measured.
        window->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return *detail;
    }

    // Holds the daemon plist written by `makeDetail`; each call to `open` writes it again.
    testing_support::TemporaryDirectory plistFolder;
    view_testing::RecordingOpener opener;
    // One-thread event loop group that the daemon service settings point at when `canToggle` is
    // set.
    platform::EventLoopGroup group{1};
    std::unique_ptr<view_testing::EnvironmentFixture> fixture;
    // Declared after `fixture`, `group` and `opener`, so on destruction the window goes before the
    // things it uses.
    std::unique_ptr<manager::ManagerRootView> window;
    StorageServerDetailView* detail = nullptr;
};

// Runs every case twice, once with switches and once read-only, and checks the detail column, the
// table's columns, each disk's recording control, the wrapping of values and the label/path pair.
TEST_F(MainWindowFirstSizeTest, EveryDiskColumnIsInViewWithoutScrollingSideways) {
    struct Case {
        const char* what;
        std::vector<nvr::DiskInfo> disks;
        // With switches, every label shows at least its first ten characters.
        bool tenCharacters = false;
    };
    // Eight disks whose third argument alternates, true for even indices and false for odd ones.
    std::vector<nvr::DiskInfo> eight;
    for (int i = 0; i < 8; ++i)
        eight.push_back(
            view_testing::disk("disk-" + std::to_string(i), "Camera disk " + std::to_string(i), i % 2 == 0));
    // Only the nine-disk case asks for the ten-character check; the others only require that
    // labels are elided inside their column.
    const Case cases[] = {
        {"two ordinary disks", view_testing::twoDisks()},
        {"short labels", labelled({{"Recordings A", "/media/Recordings A"}, {"Backup", "/mnt/backup"}})},
        {"long labels and paths",
         labelled({{"Archive of the north building's cameras, the long-term copy kept off site",
                    "/media/recordings/archive-volume-with-a-very-long-name/cameras/north/building/Final"},
                   {"Spare", "/media/Spare"}})},
        {"labels without a break",
         labelled({{"RecordingsOfTheNorthBuildingAndTheCarPark", "/media/RecordingsOfTheNorthBuildingAndTheCarPark"},
                   {"B", "/b"}})},
        {"eight disks", eight},
        {"nine disks", view_testing::nineDisks(), true},
        {"petabytes", view_testing::petabyteDisks()},
    };
    for (const auto& c : cases) {
        for (bool canToggle : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (canToggle ? ", with switches" : ", read-only"));
            auto& view = open(c.disks, canToggle);
            // The layout checks below only mean something at the window's first size, so a
            // different size stops this case.
            ASSERT_EQ(window->size(), window->minimumSize()) << "not at the first size";
            ASSERT_TRUE(view.diskList()->isVisible());
            EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "the detail column scrolls sideways";
            // The list's rect in the detail's viewport coordinates, so it can be compared with the
            // viewport's own rect.
            const QRect list(view.diskList()->mapTo(view.viewport(), QPoint(0, 0)), view.diskList()->size());
            EXPECT_TRUE(horizontallyInside(list, view.viewport()->rect()));

            auto* table = view.diskList()->table();
            auto* header = table->horizontalHeader();
            EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the disk table scrolls sideways";
            // The total width of all sections fits in the table's viewport, so the sum of the
            // columns needs no sideways room.
            EXPECT_LE(header->length(), table->viewport()->width());
            for (int column = 0; column < DiskListView::columnCount; ++column) {
                SCOPED_TRACE(column);
                // A negative viewport position would mean the column starts scrolled off to the
                // left.
                EXPECT_GE(header->sectionViewportPosition(column), 0);
                EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "its title is cut";
            }

            // Horizontal room for text on each side of a cell: the style's focus-frame margin plus
            // one pixel. With a margin of 2, `textMargin` is 3, and a 100-pixel section leaves 94
            // pixels for text.
            const int textMargin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
            for (std::size_t i = 0; i < c.disks.size(); ++i) {
                const auto& disk = c.disks[i];
                SCOPED_TRACE(disk.label);
                // A negative row means the disk is not listed, and nothing below could be checked.
                const int row = view.diskList()->rowOf(disk.id);
                ASSERT_GE(row, 0);
                // The one control, whole and in view.
                QWidget* recording = canToggle ? static_cast<QWidget*>(view.diskList()->toggleFor(disk.id))
                                               : view.diskList()->recordingLabelFor(disk.id);
                ASSERT_NE(recording, nullptr);
                const QRect shown(recording->mapTo(table->viewport(), QPoint(0, 0)), recording->size());
                EXPECT_TRUE(horizontallyInside(shown, table->viewport()->rect()))
                    << "at " << shown.x() << " wide " << shown.width() << " in " << table->viewport()->width();
                // A width below its size hint would mean the control is squeezed rather than shown
                // whole.
                EXPECT_GE(recording->width(), recording->sizeHint().width());
                // Values wrap between words: every word whole, every line within the row.
                for (int column = DiskListView::usedColumn; column < DiskListView::recordingColumn; ++column) {
                    const auto* item = table->item(row, column);
                    const QFontMetrics metrics(item->font());
                    const int room = header->sectionSize(column) - 2 * textMargin;
                    // Each space-separated word must fit in the room on its own, so wrapping at
                    // spaces never has to break or cut a number.
                    for (const auto& word : item->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                        EXPECT_LE(metrics.horizontalAdvance(word), room) << word.toStdString();
                    const QRect wrapped =
                        metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, item->text());
                    EXPECT_LE(wrapped.height(), table->rowHeight(row)) << item->text().toStdString();
                }
                // The disk's label and path are there, elided to the column when they must be.
                const auto labels =
                    table->cellWidget(row, DiskListView::diskColumn)->findChildren<manager::ElidedLabel*>();
                ASSERT_EQ(labels.size(), 2);
                EXPECT_EQ(labels[0]->fullText().toStdString(), disk.label);
                EXPECT_EQ(labels[1]->fullText().toStdString(), disk.mountPath);
                for (const auto* label : labels) {
                    const QRect area(label->mapTo(table->viewport(), QPoint(0, 0)), label->size());
                    // A one-pixel-high rect spanning the disk column's horizontal extent; only
                    // left and right are compared.
                    EXPECT_TRUE(
                        horizontallyInside(area, QRect(header->sectionViewportPosition(DiskListView::diskColumn), 0,
                                                       header->sectionSize(DiskListView::diskColumn), 1)));
                    // The text the label actually shows, elided or not, fits its contents width.
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
                }
                if (c.tenCharacters && canToggle) {
                    const QString label = QString::fromStdString(disk.label);
                    // Either the whole label is shown, or what is shown starts with the label's
                    // first ten characters.
                    EXPECT_TRUE(labels[0]->text() == label || labels[0]->text().startsWith(label.left(10)))
                        << labels[0]->text().toStdString();
                }
            }
        }
    }
}

// At the minimum width and at 900 points, drags the splitter handle beyond the window's right edge
// and checks that the detail column still keeps its minimum width, has nothing scrolling sideways,
// and has its controls in view.
TEST_F(MainWindowFirstSizeTest, DraggingTheSidebarsHandleStopsWhereTheDetailColumnsContentBegins) {
    for (int width : {manager::ManagerRootView::minimumWidthPoints, 900}) {
        SCOPED_TRACE(width);
        auto& view = open(view_testing::nineDisks(), true);
        // Only the width changes; the height stays at the first size.
        window->resize(width, window->height());
        QCoreApplication::processEvents();
        auto* splitter = qobject_cast<QSplitter*>(window->centralWidget());
        ASSERT_NE(splitter, nullptr);
        // The sidebar's width before the drag, so the drag's effect can be measured.
        const int sidebarBefore = splitter->sizes().front();

        // The user drags the handle as far right as the window goes.
        auto* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        // The target lies a whole window width to the right of the grip, which is further than the
        // splitter can go.
        const QPoint farRight = grip + QPoint(window->width(), 0);
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, farRight);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, farRight);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();

        // At the minimum width there is no room for the sidebar to grow, so the handle is only
        // required to move by more than 100 pixels at 900.
        if (width > manager::ManagerRootView::minimumWidthPoints)
            EXPECT_GT(splitter->sizes().front(), sidebarBefore + 100) << "the handle did not move";
        EXPECT_EQ(window->width(), width);
        // This is where the handle has to stop: the detail never becomes narrower than its minimum
        // size hint.
        EXPECT_GE(view.width(), view.minimumSizeHint().width());
        EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "the detail column scrolls sideways";
        auto* fullDiskAccess = view.controlSection()->fullDiskAccessButton();
        EXPECT_TRUE(
            horizontallyInside(QRect(fullDiskAccess->mapTo(view.viewport(), QPoint(0, 0)), fullDiskAccess->size()),
                               view.viewport()->rect()));
        auto* table = view.diskList()->table();
        EXPECT_EQ(table->horizontalScrollBar()->maximum(), 0) << "the disk table scrolls sideways";
        // Every listed disk must keep its whole switch within the detail's viewport after the
        // drag.
        for (const auto& disk : view.diskList()->disks()) {
            SCOPED_TRACE(disk.label);
            auto* toggle = view.diskList()->toggleFor(disk.id);
            ASSERT_NE(toggle, nullptr);
            EXPECT_TRUE(horizontallyInside(QRect(toggle->mapTo(view.viewport(), QPoint(0, 0)), toggle->size()),
                                           view.viewport()->rect()));
            EXPECT_GE(toggle->width(), toggle->sizeHint().width());
        }
    }
}

// Builds a 63-byte name with no place to break, and checks that the status line wraps inside the
// word, stays within the viewport, and shows all of its lines.
TEST_F(MainWindowFirstSizeTest, ALongAdvertisedNameWrapsInsideTheWordInsteadOfWideningTheColumn) {
    const std::string name = "Storage Server (" + longComputerName + ")";
    // 16 bytes for "Storage Server (", 46 for the computer name and 1 for ")" make 63.
    ASSERT_EQ(name.size(), 63u);
    auto& view = open(view_testing::twoDisks(), true, name);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "the detail column scrolls sideways";
    auto* line = view.statusBox()->detailLabel();
    // The name is quoted with typographic quotes (U+201C and U+201D).
    EXPECT_EQ(line->text().toStdString(), "Advertised on the network as \u201C" + name + "\u201D.");
    const QRect area(line->mapTo(view.viewport(), QPoint(0, 0)), line->size());
    EXPECT_TRUE(horizontallyInside(area, view.viewport()->rect()));
    // Every line is shown: the label is as high as its text wrapped to its width, and that is several lines.
    EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    // At least two lines tall, which shows that the long word was wrapped rather than widening the
    // column.
    EXPECT_GE(line->height(), 2 * line->fontMetrics().height());
    const QRect box(view.statusBox()->mapTo(view.viewport(), QPoint(0, 0)), view.statusBox()->size());
    EXPECT_TRUE(horizontallyInside(box, view.viewport()->rect()));
}

} // namespace
