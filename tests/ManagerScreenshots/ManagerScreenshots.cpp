// Draws the Manager's screens in their main states on a real X server and saves each as a PNG in the folder
// given as the only argument. Each picture must have the window's size and must not be blank, the main window
// at its first size must fit its detail column and its disk table without sideways scrolling, and the feedback
// form at its window's minimum size must scroll; the program fails otherwise.

// Before any Qt header (Qt's "emit" macro).
#include "ManagerSheets/SheetTestSupport.hpp"
#include "ManagerViews/ViewTesting.hpp"
#include "support/SafetyNet.hpp"

#include "Vantorix_Manager/Views/DiskListView.hpp"
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/MainThread.hpp"
#include "Platform/Desktop/QtExecutor.hpp"
#include "Vantorix_Manager/App/ManagerRootView.hpp"
#include "Vantorix_Manager/Feedback/ManagerFeedbackWindowController.hpp"
#include "Vantorix_Manager/Views/HelpWindowController.hpp"
#include "Vantorix_Manager/Views/PellucamSectionView.hpp"
#include "Vantorix_Manager/Views/StorageServersListView.hpp"
#include "Vantorix_Manager/Views/SymbolLabel.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

int failures = 0;

void fail(const QString& name, const QString& why) {
    std::fprintf(stderr, "screenshot %s: %s\n", qPrintable(name), qPrintable(why));
    ++failures;
}

// Blank: one colour (or nearly) covers everything.
bool isBlank(const QImage& image) {
    std::map<QRgb, qint64> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    qint64 dominant = 0;
    for (const auto& [colour, count] : counts) {
        dominant = std::max(dominant, count);
    }
    const qint64 total = qint64(image.width()) * image.height();
    return counts.size() < 3 || total - dominant < total / 100;
}

void capture(QWidget& window, const QString& name, const QDir& folder) {
    if (!QTest::qWaitForWindowExposed(&window, testing_support::safetyNetMs)) {
        fail(name, QStringLiteral("window never exposed"));
        return;
    }
    // A window shown again after being hidden counts as exposed before the X server has drawn it anew, and a
    // shown window that is resized keeps its old size until the window manager has granted the new one. So the
    // picture is taken again until something is on it at the window's size (the deadline is only a safety net).
    QImage image;
    QSize expected;
    QDeadlineTimer deadline(testing_support::safetyNetMs);
    do {
        window.repaint();
        QCoreApplication::processEvents();
        image = window.screen()->grabWindow(window.winId()).toImage();
        expected = window.size() * window.devicePixelRatio();
        if (!image.isNull() && !isBlank(image) && image.size() == expected) {
            break;
        }
        QTest::qWait(20);
    } while (!deadline.hasExpired());
    if (image.size() != expected) {
        fail(name, QStringLiteral("size %1x%2, expected %3x%4")
                       .arg(image.width())
                       .arg(image.height())
                       .arg(expected.width())
                       .arg(expected.height()));
    }
    if (image.isNull() || isBlank(image)) {
        fail(name, QStringLiteral("blank picture"));
    }
    const QString file = folder.filePath(name + QStringLiteral(".png"));
    if (!image.save(file)) {
        fail(name, QStringLiteral("cannot write ") + file);
    }
    std::printf("screenshot %s: %s\n", qPrintable(name), qPrintable(file));
}

template <class Widget> void shoot(Widget& widget, QSize size, const QString& name, const QDir& folder) {
    widget.resize(size);
    widget.show();
    capture(widget, name, folder);
    widget.hide();
}

// The detail screen of one entry, its state set by `script`; its loops never run.
void shootDetail(const char* name, bool local, bool installed,
                 const std::function<void(manager::StorageServerDetailVM&)>& script, const QDir& folder,
                 const QString& scratch, const char* dialog = nullptr) {
    view_testing::EnvironmentFixture fixture({});
    auto dependencies = manager::StorageServerDetailVM::Dependencies::production();
    dependencies.daemonControl.mainPlistPath =
        (scratch + QStringLiteral("/com.vantorix.fennrec.5.plist")).toStdString();
    QFile::remove(QString::fromStdString(dependencies.daemonControl.mainPlistPath));
    if (installed) {
        QFile plist(QString::fromStdString(dependencies.daemonControl.mainPlistPath));
        plist.open(QIODevice::WriteOnly);
        plist.write("<plist/>");
    }
    auto entry = local ? view_testing::entry(view_testing::localID, "This Mac", true)
                       : view_testing::entry(view_testing::studioID, "Studio", false);
    auto vm = std::make_unique<manager::StorageServerDetailVM>(entry, manager::DaemonStatusProbe(), dependencies);
    view_testing::RecordingOpener opener;
    auto idle = [](std::shared_ptr<manager::StorageServerDetailVM>,
                   manager::ManagerEnvironment*) -> asio::awaitable<void> { co_return; };
    script(*vm);
    manager::StorageServerDetailView view(std::move(vm), *fixture.environment, nullptr, {}, opener, idle);
    view.resize(820, local ? 860 : 420);
    view.show();
    // The column grew while the view was hidden; lay it out before the picture is taken.
    view.widget()->layout()->activate();
    QCoreApplication::processEvents();
    if (!dialog) {
        capture(view, QString::fromUtf8(name), folder);
    } else {
        QWidget* window = std::string_view(dialog) == "fda" ? static_cast<QWidget*>(view.fdaSheet())
                                                            : static_cast<QWidget*>(view.errorAlert());
        if (!window)
            fail(QString::fromUtf8(name), QStringLiteral("dialog never came up"));
        else
            capture(*window, QString::fromUtf8(name), folder);
    }
    view.hide();
}

// Every column of the detail screen's disk table in view, the switches (or read-only states) whole.
void checkDiskTable(const QString& name, manager::StorageServerDetailView& detail) {
    auto* list = detail.diskList();
    if (!list || !list->isVisible() || list->disks().empty()) {
        fail(name, QStringLiteral("no disks shown"));
        return;
    }
    auto* table = list->table();
    if (table->horizontalScrollBar()->maximum() > 0 ||
        table->horizontalHeader()->length() > table->viewport()->width()) {
        fail(name, QStringLiteral("the disk table scrolls sideways (needs %1 px, has %2)")
                       .arg(table->horizontalHeader()->length())
                       .arg(table->viewport()->width()));
    }
    for (const auto& disk : list->disks()) {
        QWidget* recording = list->toggleFor(disk.id) ? static_cast<QWidget*>(list->toggleFor(disk.id))
                                                      : static_cast<QWidget*>(list->recordingLabelFor(disk.id));
        if (!recording) {
            fail(name, QStringLiteral("no recording cell for %1").arg(QString::fromStdString(disk.id)));
            continue;
        }
        const QRect shown(recording->mapTo(detail.viewport(), QPoint(0, 0)), recording->size());
        if (shown.left() < 0 || shown.right() >= detail.viewport()->width() ||
            recording->width() < recording->sizeHint().width()) {
            fail(name, QStringLiteral("the recording cell of %1 is not whole in view (%2 wide at %3, view %4)")
                           .arg(QString::fromStdString(disk.id))
                           .arg(recording->width())
                           .arg(shown.x())
                           .arg(detail.viewport()->width()));
        }
    }
}

// What the picture of the main window shows of its detail column.
enum class Focus { top, status, disks };

// The main window at its first size with this computer's entry selected, its detail in the state `script`
// sets: the detail column fits its width (no horizontal scroll bar), the content keeps its minimum size, and
// the status box, scrolled to, is entirely in view. With a `client`, the environment holds a daemon client,
// so the disks have their switches. Focused on the disks, the picture shows the disk list scrolled into view,
// and every column of its table must be in view without scrolling sideways.
void shootMainWindow(const char* name, bool installed,
                     const std::function<void(manager::StorageServerDetailVM&)>& script, const QDir& folder,
                     const QString& scratch, std::shared_ptr<nvr::OldHttpService> client = nullptr,
                     Focus focus = Focus::top) {
    const QString title = QString::fromUtf8(name);
    view_testing::EnvironmentFixture fixture({view_testing::entry(view_testing::localID, "This Mac", true)});
    fixture.environment->setSelectedID(platform::Uuid::parse(view_testing::localID));
    fixture.environment->setDaemonNVRService(std::move(client));
    const QString plist = scratch + QStringLiteral("/com.vantorix.fennrec.5.plist");
    QFile::remove(plist);
    if (installed) {
        QFile file(plist);
        file.open(QIODevice::WriteOnly);
        file.write("<plist/>");
    }
    view_testing::RecordingOpener opener;
    manager::StorageServerDetailView* detail = nullptr;
    auto makeDetail = [&](const nvr::StorageServerDescriptor& descriptor, manager::ManagerEnvironment& env) {
        auto dependencies = manager::StorageServerDetailVM::Dependencies::production();
        dependencies.daemonControl.mainPlistPath = plist.toStdString();
        auto vm =
            std::make_unique<manager::StorageServerDetailVM>(descriptor, manager::DaemonStatusProbe(), dependencies);
        script(*vm);
        auto idle = [](std::shared_ptr<manager::StorageServerDetailVM>,
                       manager::ManagerEnvironment*) -> asio::awaitable<void> { co_return; };
        detail = new manager::StorageServerDetailView(std::move(vm), env, nullptr, {}, opener, idle);
        return static_cast<QWidget*>(detail);
    };
    manager::ManagerRootView root(std::move(fixture.environment), makeDetail);
    root.show();
    if (!detail) {
        fail(title, QStringLiteral("no detail screen"));
        return;
    }
    if (focus != Focus::top) {
        // Shown, laid out, then scrolled to: a section's place is known only once the column is laid out.
        root.show();
        // The rows take their heights once the columns have their widths, a turn of the loop later.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        if (focus == Focus::disks) {
            detail->ensureWidgetVisible(detail->diskList(), 0, 12);
            checkDiskTable(title, *detail);
        } else {
            detail->ensureWidgetVisible(detail->statusBox(), 0, 0);
        }
    }
    capture(root, title, folder);
    const QSize content = root.centralWidget()->size();
    if (content.width() < manager::ManagerRootView::minimumWidthPoints ||
        content.height() < manager::ManagerRootView::minimumHeightPoints) {
        fail(title, QStringLiteral("content %1x%2 is below its minimum").arg(content.width()).arg(content.height()));
    }
    if (detail->horizontalScrollBar()->isVisible()) {
        fail(title, QStringLiteral("the detail column scrolls sideways (needs %1 px, has %2)")
                        .arg(detail->widget()->minimumSizeHint().width())
                        .arg(detail->viewport()->width()));
    }
    detail->ensureWidgetVisible(detail->statusBox(), 0, 0);
    QCoreApplication::processEvents();
    const QRect box(detail->statusBox()->mapTo(detail->viewport(), QPoint(0, 0)), detail->statusBox()->size());
    if (!detail->viewport()->rect().contains(box)) {
        fail(title, QStringLiteral("the status box (%1,%2 %3x%4) is not entirely in view (%5x%6)")
                        .arg(box.x())
                        .arg(box.y())
                        .arg(box.width())
                        .arg(box.height())
                        .arg(detail->viewport()->width())
                        .arg(detail->viewport()->height()));
    }
    root.hide();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ManagerScreenshots <output folder>\n");
        return 2;
    }
    // Settings and the desktop's application folders stay inside a temporary folder.
    QTemporaryDir home;
    setenv("XDG_CONFIG_HOME", qPrintable(home.filePath(QStringLiteral("config"))), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.filePath(QStringLiteral("data"))), 1);
    setenv("XDG_DATA_DIRS", qPrintable(home.filePath(QStringLiteral("system"))), 1);

    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::fprintf(stderr, "ManagerScreenshots: needs an X server (QT_QPA_PLATFORM=xcb), got %s\n",
                     qPrintable(QGuiApplication::platformName()));
        return 1;
    }
    platform::desktop::installQtMainThreadExecutor();
    QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "ManagerScreenshots: cannot create %s\n", argv[1]);
        return 1;
    }

    {
        view_testing::EnvironmentFixture fixture({view_testing::entry(view_testing::localID, "This Mac", true),
                                                  view_testing::entry(view_testing::studioID, "Studio", false)});
        fixture.environment->setSelectedID(platform::Uuid::parse(view_testing::studioID));
        manager::StorageServersListView sidebar(*fixture.environment, {});
        shoot(sidebar, {260, 360}, QStringLiteral("sidebar-other-mac"), folder);
    }
    {
        auto noToggle = [](std::string, bool) -> asio::awaitable<void> { co_return; };
        manager::DiskListView disks(view_testing::twoDisks(), true, noToggle);
        shoot(disks, {760, 220}, QStringLiteral("disk-list-two-disks"), folder);
        disks.setCanToggle(false);
        shoot(disks, {760, 220}, QStringLiteral("disk-list-read-only"), folder);
        auto longNames = view_testing::twoDisks();
        longNames[0].label = "Archive of the north building's cameras, the long-term copy kept off site";
        longNames[0].mountPath = "/media/recordings/archive-volume-with-a-very-long-name/cameras/north/building/Final";
        disks.setCanToggle(true);
        disks.setDisks(longNames);
        shoot(disks, {760, 220}, QStringLiteral("disk-list-long-names"), folder);
        disks.setDisks({});
        shoot(disks, {760, 90}, QStringLiteral("disk-list-empty"), folder);
    }
    {
        using RunState = nvr::DaemonControl::RunState;
        const QString scratch = home.filePath(QStringLiteral("plist"));
        QDir().mkpath(scratch);
        auto runningWith = [](std::vector<nvr::DiskInfo> disks, std::string advertisedName) {
            return [disks = std::move(disks), advertisedName](manager::StorageServerDetailVM& vm) {
                const auto now = platform::Date::now();
                vm.setRawState(RunState::running);
                vm.setFirstSeenRunning(platform::Date(now.timeIntervalSinceReferenceDate() - 600));
                vm.setLastSeenRunning(now);
                vm.setBonjourName(advertisedName);
                vm.setEverSeenBonjour(true);
                nvr::DaemonStatus status;
                status.disks = disks;
                vm.setServerStatus(status);
            };
        };
        auto running = runningWith(view_testing::twoDisks(), "Vantorix Storage Server (Desk)");
        shootDetail(
            "detail-not-installed", true, false, [](auto&) {}, folder, scratch);
        shootDetail(
            "detail-stopped", true, true, [](auto& vm) { vm.setRawState(RunState::loaded); }, folder, scratch);
        shootDetail("detail-running-two-disks", true, true, running, folder, scratch);
        shootDetail(
            "detail-full-disk-access", true, true,
            [&](auto& vm) {
                running(vm);
                vm.setShowFDAGuidance(true);
            },
            folder, scratch, "fda");
        shootDetail(
            "detail-error-alert", true, true,
            [](auto& vm) {
                vm.setActionError(std::string("Daemon may already be loaded. Try Stop, then Start again."));
            },
            folder, scratch, "alert");
        shootDetail(
            "detail-other-mac", false, false, [](auto&) {}, folder, scratch);
        shootMainWindow(
            "main-first-size-not-installed", false, [](auto&) {}, folder, scratch);
        shootMainWindow(
            "main-first-size-stopped", true, [](auto& vm) { vm.setRawState(RunState::loaded); }, folder, scratch);
        // A daemon client for the environment: with it the disks have their switches.
        platform::EventLoopGroup group{1};
        auto client = [&group] {
            auto settings = manager::ManagerEnvironment::daemonServiceSettings(12543);
            settings.eventLoopGroup = &group;
            return nvr::OldHttpService::make(settings);
        };
        auto labelled = [](std::vector<std::pair<std::string, std::string>> labelsAndPaths) {
            auto disks = view_testing::twoDisks();
            for (std::size_t i = 0; i < disks.size() && i < labelsAndPaths.size(); ++i) {
                disks[i].label = labelsAndPaths[i].first;
                disks[i].mountPath = labelsAndPaths[i].second;
            }
            return disks;
        };
        shootMainWindow("main-first-size-running-two-disks", true, running, folder, scratch, client(), Focus::disks);
        shootMainWindow("main-first-size-running-read-only", true, running, folder, scratch, nullptr, Focus::disks);
        shootMainWindow("main-first-size-running-short-labels", true,
                        runningWith(labelled({{"Recordings A", "/media/Recordings A"}, {"Backup", "/mnt/backup"}}),
                                    "Vantorix Storage Server (Desk)"),
                        folder, scratch, client(), Focus::disks);
        shootMainWindow(
            "main-first-size-running-long-labels", true,
            runningWith(
                labelled({{"Archive of the north building's cameras, the long-term copy kept off site",
                           "/media/recordings/archive-volume-with-a-very-long-name/cameras/north/building/Final"},
                          {"Spare disk for the car park and the loading bay", "/media/spare-car-park-loading-bay"}}),
                "Vantorix Storage Server (Desk)"),
            folder, scratch, client(), Focus::disks);
        // Nine disks keep the first ten characters of every label; disks of a pebibyte keep every number whole, with
        // switches and read-only.
        shootMainWindow("main-first-size-running-nine-disks", true,
                        runningWith(view_testing::nineDisks(), "Vantorix Storage Server (Desk)"), folder, scratch,
                        client(), Focus::disks);
        shootMainWindow("main-first-size-running-petabytes", true,
                        runningWith(view_testing::petabyteDisks(), "Vantorix Storage Server (Desk)"), folder, scratch,
                        client(), Focus::disks);
        shootMainWindow("main-first-size-running-petabytes-read-only", true,
                        runningWith(view_testing::petabyteDisks(), "Vantorix Storage Server (Desk)"), folder, scratch,
                        nullptr, Focus::disks);
        // A legal computer name without a place to break: "Storage Server (<46 characters>)" is 63 bytes.
        shootMainWindow(
            "main-first-size-long-computer-name", true,
            runningWith(view_testing::twoDisks(), "Storage Server (VantorixRecorderNorthBuildingBasementRackSeven)"),
            folder, scratch, client(), Focus::status);
    }
    {
        view_testing::RecordingOpener opener;
        manager::PellucamSectionView pellucam(nullptr, {}, opener);
        shoot(pellucam, {560, 110}, QStringLiteral("pellucam-section"), folder);
    }
    {
        manager::HelpWindowController::Options options;
        options.settingsFile = home.filePath(QStringLiteral("help.ini"));
        manager::HelpWindowController help(options);
        QSignalSpy ready(&help, &manager::HelpWindowController::pageReady);
        help.show(manager::HelpTopic::installers, QStringLiteral("daemon"));
        if (!ready.wait(testing_support::safetyNetMs)) {
            fail(QStringLiteral("help-installers-daemon"), QStringLiteral("page never finished"));
        }
        capture(*help.window(), QStringLiteral("help-installers-daemon"), folder);
    }

    {
        // The feedback window at its minimum size, a bug report with the system information open: the form
        // scrolls, at the top and at the bottom.
        sheet_testing::NoMailComposer noMail;
        manager::ManagerFeedbackWindowController::Options options;
        options.settingsFile = home.filePath(QStringLiteral("feedback.ini"));
        options.services.mail = &noMail;
        manager::ManagerFeedbackWindowController feedback(options);
        feedback.show();
        QWidget& window = *feedback.window();
        window.resize(manager::ManagerFeedbackWindowController::minimumWidth,
                      manager::ManagerFeedbackWindowController::minimumHeight);
        feedback.form()->systemInfoDisclosure()->setChecked(true);
        QCoreApplication::processEvents();
        capture(window, QStringLiteral("feedback-minimum-size-top"), folder);
        auto* scroll = feedback.form()->scrollArea()->verticalScrollBar();
        if (scroll->maximum() == 0)
            fail(QStringLiteral("feedback-minimum-size-bottom"), QStringLiteral("the form does not scroll"));
        scroll->setValue(scroll->maximum());
        capture(window, QStringLiteral("feedback-minimum-size-bottom"), folder);
        window.close();
    }

    QCoreApplication::processEvents();
    platform::MainThread::reset();
    return failures == 0 ? 0 : 1;
}
