// The main window's state file: what it says for each screen, and that it is rewritten, whole and by
// replacement, only when the shown state changes.

#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/App/StateDump.hpp"

#include <QDialog>
#include <QMessageBox>

#pragma push_macro("emit")
#undef emit
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#pragma pop_macro("emit")

#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using manager::ManagerRootView;
using manager::StateDump;
using manager::StorageServerDetailView;
using manager::StorageServerDetailVM;
using RunState = nvr::DaemonControl::RunState;

// Uses a fake launchctl, and a plist path in the temporary folder that is not created here, so the
// daemon reads as not installed until `showDisks` writes it.
nvr::DaemonControl::Configuration controlIn(const testing_support::TemporaryDirectory& folder,
                                            testing_support::FakeCommands& fakes) {
    nvr::DaemonControl::Configuration config;
    config.launchctlPath = fakes.writeLaunchctl().string();
    config.mainPlistPath = (folder.path() / "com.vantorix.fennrec.5.plist").string();
    return config;
}

// Returns 0 when `stat` fails. A changed inode shows that the file was replaced, not rewritten in
// place.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// An unreadable file gives an empty object, and so does content that is not a JSON object.
QJsonObject readJson(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A window of two entries whose detail screens are real but never driven: the tests set their view models.
struct StateDumpTest : ::testing::Test {
    // Each detail gets a real view model with a test clock, a fixed `now`, the fixture's idle
    // executor, a probe with no Bonjour scanner and a machine named "Desk", and a loop body that
    // returns at once.
    ManagerRootView::MakeDetail detailMaker() {
        return [this](const nvr::StorageServerDescriptor& descriptor, manager::ManagerEnvironment& env) -> QWidget* {
            StorageServerDetailVM::Dependencies d;
            d.daemonControl = config;
            d.clock = std::make_shared<nvr::SystemTestClock>();
            d.now = [] { return platform::Date(800'000'000.0); };
            d.mainExecutor = fixture.idle.get_executor();
            auto vm = std::make_unique<StorageServerDetailVM>(
                descriptor,
                manager::DaemonStatusProbe([] { return std::shared_ptr<nvr::ClassicBonjourScanner>(); },
                                           manager::MachineIdentity{[] { return std::string("Desk"); },
                                                                    [](std::string_view) { return false; }}),
                std::move(d));
            return new StorageServerDetailView(
                std::move(vm), env, nullptr, [](manager::HelpTopic, std::optional<QString>) {}, opener,
                [](std::shared_ptr<StorageServerDetailVM>, manager::ManagerEnvironment*) -> asio::awaitable<void> {
                    co_return;
                });
        };
    }

    // Only valid while a `StorageServerDetailView` is the window's detail; for anything else the
    // cast gives null.
    StorageServerDetailVM& vm() { return qobject_cast<StorageServerDetailView*>(window.detail())->vm(); }

    // The local daemon runs, is advertised and reports two disks.
    void showDisks() {
        // Writing the plist makes the daemon read as installed before it is marked running.
        std::ofstream(config.mainPlistPath) << "<plist/>";
        vm().setRawState(RunState::running);
        vm().setBonjourName("Storage Server (Desk)");
        nvr::DaemonStatus status;
        status.disks = view_testing::twoDisks();
        vm().setServerStatus(status);
    }

    testing_support::TemporaryDirectory folder;
    testing_support::FakeCommands fakes;
    // Depends on `folder` and `fakes`, so it must be declared after them.
    nvr::DaemonControl::Configuration config = controlIn(folder, fakes);
    view_testing::RecordingOpener opener;
    view_testing::EnvironmentFixture fixture{{view_testing::entry(view_testing::localID, "This Mac", true),
                                              view_testing::entry(view_testing::studioID, "Studio", false)}};
    // Declared last, since `detailMaker` uses `config`, `opener` and `fixture`, and the
    // environment is taken from `fixture`.
    ManagerRootView window{std::move(fixture.environment), detailMaker()};
};

TEST_F(StateDumpTest, TheStateNamesTheSelectionTheStatusLineAndTheShownDiskRows) {
    // Before `showDisks` no plist exists, so the headline says the daemon is not installed and no
    // rows are shown.
    auto state = StateDump::visibleState(window);
    EXPECT_EQ(state["selection"].toObject(), (QJsonObject{{"id", view_testing::localID}, {"name", "This Mac"}}));
    EXPECT_EQ(state["headline"].toString(), "Storage Server is not installed");
    EXPECT_EQ(state["disks"].toArray(), QJsonArray());

    showDisks();
    state = StateDump::visibleState(window);
    EXPECT_EQ(state["headline"].toString(), "Storage Server is running");
    const auto disks = view_testing::twoDisks();
    const auto rows = state["disks"].toArray();
    ASSERT_EQ(rows.size(), 2);
    // Each row holds: label and path joined by a newline, usage, free space, stored bytes or an em
    // dash, retention or an em dash, and "Recording" or "Paused".
    for (int i = 0; i < 2; ++i) {
        const auto& disk = disks[static_cast<std::size_t>(i)];
        const auto stored = disk.formattedBytesStored();
        const auto retention = disk.formattedRetention();
        const QJsonArray expected{QString::fromStdString(disk.label + "\n" + disk.mountPath),
                                  QString::fromStdString(disk.formattedUsage()),
                                  QString::fromStdString(disk.formattedFree()),
                                  stored ? QString::fromStdString(*stored) : QStringLiteral("\u2014"),
                                  retention ? QString::fromStdString(*retention) : QStringLiteral("\u2014"),
                                  disk.isEnabled ? "Recording" : "Paused"};
        EXPECT_EQ(rows[i].toArray(), expected) << i;
    }

    // The table is hidden while the daemon is not advertised: no rows are shown.
    vm().setBonjourName(std::nullopt);
    EXPECT_EQ(StateDump::visibleState(window)["disks"].toArray(), QJsonArray());

    // A selection that is not listed shows the placeholder: nothing selected, no status line.
    window.env().setSelectedID(*platform::Uuid::parse(view_testing::officeID));
    // With the placeholder shown, selection and headline are JSON null and the disk list is empty.
    EXPECT_EQ(StateDump::visibleState(window),
              (QJsonObject{{"selection", QJsonValue::Null}, {"headline", QJsonValue::Null}, {"disks", QJsonArray()}}));
}

TEST_F(StateDumpTest, TheFileIsReplacedWholeOnEachChangeAndOnlyThen) {
    const fs::path path = folder.path() / "dump" / "state.json";
    fs::create_directories(path.parent_path());
    // The first write happens without any change, and the test waits for it to appear.
    auto* dump = new StateDump(window, QString::fromStdString(path.string()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(path); }, 60000));
    EXPECT_EQ(readJson(path), StateDump::visibleState(window));

    // Several changes in one go make one write, with all of them, by replacing the file.
    const auto before = inodeOf(path);
    showDisks();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readJson(path)["disks"].toArray().size() == 2; }, 60000));
    EXPECT_EQ(readJson(path), StateDump::visibleState(window));
    EXPECT_NE(inodeOf(path), before) << "a new file renamed over the old one";
    // Exactly one entry in the folder: the state file itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left beside it";

    // Nothing shown changed: the file stays as it is.
    const auto written = inodeOf(path);
    // Flushing with nothing changed leaves the same file in place.
    dump->flush();
    EXPECT_EQ(inodeOf(path), written);

    // Changing the selection changes what is shown, so the file is written again with Studio's
    // name.
    window.env().setSelectedID(*platform::Uuid::parse(view_testing::studioID));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return readJson(path)["selection"].toObject()["name"].toString() == "Studio"; }, 60000));
    EXPECT_EQ(readJson(path), StateDump::visibleState(window));
}

TEST(StateDumpFileTest, AFailedReplacementLeavesNothingBehind) {
    testing_support::TemporaryDirectory folder;
    const fs::path missing = folder.path() / "missing" / "state.json";
    // When the parent folder is missing, the replacement fails and does not create the folder.
    EXPECT_FALSE(StateDump::replaceAtomically(QString::fromStdString(missing.string()), "{}"));
    EXPECT_FALSE(fs::exists(missing.parent_path()));

    const fs::path path = folder.path() / "state.json";
    // A second replacement overwrites the first; the file ends as an empty object, and it is the
    // only entry in the folder.
    ASSERT_TRUE(StateDump::replaceAtomically(QString::fromStdString(path.string()), "{\"a\":1}"));
    ASSERT_TRUE(StateDump::replaceAtomically(QString::fromStdString(path.string()), "{}"));
    EXPECT_EQ(readJson(path), QJsonObject());
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

} // namespace
