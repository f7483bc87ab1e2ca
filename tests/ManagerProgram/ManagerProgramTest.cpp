// The built VantorixManager, run offscreen as child processes in a sandbox of its own (home, XDG folders,
// keychain, a fake launchctl, the Storage Server's job file, a unique computer name) and watched through the
// state file it writes: one instance per user, and this computer's Storage Server found over the real
// avahi-daemon and its disks read from an HTTPS status server.

#include "ManagerProgram/ProgramPath.hpp"

#include "support/AvahiTestDaemon.hpp"
#include "support/ChildProcess.hpp"
#include "support/FakeCommands.hpp"
#include "support/FakeRecorder.hpp"
#include "support/KeychainSandbox.hpp"
#include "support/TestCertificates.hpp"

#include "Platform/Keychain/Keychain.hpp"
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace kc = platform::keychain;
using testing_support::ChildOptions;
using testing_support::RunningChild;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_MANAGER_PROGRAM_SANITIZED 1
#endif
#endif

// Safety nets only: the program normally shows a state within a second, and the disks after its first
// status poll (5 s after the screen appears). A sanitized program runs several times slower.
#ifdef VT_MANAGER_PROGRAM_SANITIZED
constexpr std::chrono::seconds stateDeadline{180};
#else
constexpr std::chrono::seconds stateDeadline{60};
#endif
constexpr std::chrono::seconds exitDeadline{30};

const char* const localMarkerID = "00000000-0000-0000-0000-00000000C0CA";

// One user's world for the program: nothing of the test machine's own home, runtime folder or keychain.
class ManagerSandbox {
public:
    ManagerSandbox() {
        for (const char* folder : {"home", "run", "config", "data", "cache", "state"})
            fs::create_directories(root_.path() / folder);
        // The runtime folder holds the single-instance socket; like the real one, only its user may enter.
        fs::permissions(root_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        fakes_.writeLaunchctl();
    }

    const fs::path& root() const { return root_.path(); }
    fs::path dumpPath() const { return root() / "state.json"; }
    fs::path plistPath() const { return root() / "com.vantorix.fennrec.5.plist"; }
    fs::path logPath() const { return root() / "manager.log"; }
    const std::string& computerName() const { return computerName_; }
    testing_support::FakeCommands& fakes() { return fakes_; }

    void install() const { std::ofstream(plistPath()) << "<plist/>"; }

    ChildOptions options() const {
        ChildOptions options;
        auto& env = options.environment;
        env["HOME"] = (root() / "home").string();
        env["XDG_RUNTIME_DIR"] = (root() / "run").string();
        env["XDG_CONFIG_HOME"] = (root() / "config").string();
        env["XDG_DATA_HOME"] = (root() / "data").string();
        env["XDG_CACHE_HOME"] = (root() / "cache").string();
        env["XDG_STATE_HOME"] = (root() / "state").string();
        env["VANTORIX_KEYCHAIN_DIR"] = keychain_.directory().path().string();
        env["VANTORIX_KEYCHAIN_BACKEND"] = "file";
        env["VANTORIX_KEYCHAIN_FAIL_STATUS"] = std::nullopt;
        env["VANTORIX_KEYCHAIN_FAIL_OPERATIONS"] = std::nullopt;
        // No session bus: nothing of the user's desktop session is reached.
        env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["VT_LAUNCHCTL_PATH"] = (fakes_.folder() / "launchctl").string();
        env["VT_DAEMON_PLIST_PATH"] = plistPath().string();
        env["VT_COMPUTER_NAME"] = computerName_;
        env["VT_STATE_DUMP"] = dumpPath().string();
        return options;
    }

    std::unique_ptr<RunningChild> start() const {
        return std::make_unique<RunningChild>(std::vector<std::string>{manager_program_test::programPath()}, options(),
                                              logPath());
    }

    std::optional<QJsonObject> readDump() const {
        QFile file(QString::fromStdString(dumpPath().string()));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        // Replaced atomically: a document that is there is whole.
        QJsonParseError error{};
        const auto document = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        if (!document.isObject())
            return std::nullopt;
        return document.object();
    }

    std::string log() const {
        std::ifstream in(logPath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Polls the state file until `wanted` holds; fails (with the last state and the program's output) when the
    // program ends or the deadline passes first.
    QJsonObject waitForState(RunningChild& program, const std::function<bool(const QJsonObject&)>& wanted,
                             const std::string& what) const {
        const auto deadline = std::chrono::steady_clock::now() + stateDeadline;
        std::optional<QJsonObject> state;
        while (std::chrono::steady_clock::now() < deadline && program.running()) {
            state = readDump();
            if (state && wanted(*state))
                return *state;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the program never showed " << what << "; last state: "
                      << (state ? QJsonDocument(*state).toJson().toStdString() : std::string("none"))
                      << (program.running() ? std::string() : "; the program ended") << "\noutput:\n"
                      << log();
        return state.value_or(QJsonObject());
    }

private:
    testing_support::TemporaryDirectory root_;
    testing_support::KeychainSandbox keychain_;
    testing_support::FakeCommands fakes_;
    std::string computerName_ = testing_support::uniqueServiceName("Desk");
};

QString selectedID(const QJsonObject& state) {
    return state["selection"].toObject()["id"].toString().toUpper();
}

TEST(ManagerProgramTest, ASecondStartHandsOverAndExitsWhileTheFirstReloadsItsList) {
    ManagerSandbox sandbox;
    auto first = sandbox.start();
    const auto shown = sandbox.waitForState(
        *first, [](const QJsonObject& s) { return selectedID(s) == localMarkerID; }, "this computer selected");
    EXPECT_EQ(shown["selection"].toObject()["name"].toString(), "This Mac");
    EXPECT_EQ(shown["headline"].toString(), "Storage Server is not installed");

    // An installer stores this computer's connection bundle meanwhile: its id replaces the entry's, which the
    // running Manager sees only when it reloads its list.
    const std::string bundleID = "6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234";
    auto query = manager::ManagerCredentialStore::shared().baseQuery();
    query.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    const std::string bundle =
        R"({"daemonUUID":")" + bundleID +
        R"j(","daemonName":"Storage Server (Desk)","addresses":["127.0.0.1:12543"],"port":12543})j";
    ASSERT_EQ(kc::addItem(query, kc::Bytes(bundle.begin(), bundle.end())), kc::errSecSuccess);
    ASSERT_EQ(selectedID(*sandbox.readDump()), localMarkerID);

    const auto second = testing_support::runChild(
        {manager_program_test::programPath(), "vtss://invite?host=h&port=1&fp=f&code=c"}, sandbox.options());
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;

    // The first reloads the list; the entry it showed is gone, so the first entry is selected.
    const auto reloaded = sandbox.waitForState(
        *first, [&](const QJsonObject& s) { return selectedID(s) == QString::fromStdString(bundleID); },
        "the reloaded list's first entry selected");
    EXPECT_EQ(reloaded["selection"].toObject()["name"].toString(), "This Mac");
    EXPECT_TRUE(first->running()) << sandbox.log();

    EXPECT_EQ(first->terminate(exitDeadline), 0) << sandbox.log();
}

TEST(ManagerProgramTest, ShowsTheDisksOfThisComputersStorageServer) {
    VT_REQUIRE_AVAHI_DAEMON();
    if (!testing_support::TestCertificates::available())
        GTEST_SKIP() << "openssl is missing";

    // The daemon's status document as it sends it, written out here.
    testing_support::FakeRecorder server(testing_support::TestCertificates::shared().selfSignedIp);
    server.on("GET", "/v1/status",
              testing_support::FakeRecorder::json(
                  200, R"({"version":"2.1","status":"running","totalStoredBytes":600,"disks":[)"
                       R"({"id":"d1","label":"Main","mountPath":"/mnt/a","capacityBytes":1000,"freeBytes":400,)"
                       R"("isEnabled":true,"isAvailable":true},)"
                       R"({"id":"d2","label":"Archive","mountPath":"/mnt/b","capacityBytes":2000,"freeBytes":1500,)"
                       R"("isEnabled":false,"isAvailable":true}]})"));

    ManagerSandbox sandbox;
    sandbox.install();
    sandbox.fakes().script("print", {.stdout_ = "\tstate = running\n"});
    testing_support::AvahiPublisher advertised("Storage Server (" + sandbox.computerName() + ")", "_vtnvr._tcp",
                                               server.port(), {});

    auto manager = sandbox.start();
    const auto state = sandbox.waitForState(
        *manager, [](const QJsonObject& s) { return s["disks"].toArray().size() == 2; }, "two disks");
    EXPECT_EQ(selectedID(state), localMarkerID);
    EXPECT_EQ(state["headline"].toString(), "Storage Server is running");
    const auto rows = state["disks"].toArray();
    ASSERT_EQ(rows.size(), 2);
    const auto main = rows[0].toArray();
    const auto archive = rows[1].toArray();
    ASSERT_EQ(main.size(), 6);
    ASSERT_EQ(archive.size(), 6);
    EXPECT_EQ(main[0].toString(), "Main\n/mnt/a");
    EXPECT_EQ(archive[0].toString(), "Archive\n/mnt/b");
    EXPECT_FALSE(main[1].toString().isEmpty()) << "the used space";
    // A switch while the Manager holds a client of the daemon, else the read-only state.
    EXPECT_TRUE(main[5].toString() == "on" || main[5].toString() == "Recording") << main[5].toString().toStdString();
    EXPECT_TRUE(archive[5].toString() == "off" || archive[5].toString() == "Paused")
        << archive[5].toString().toStdString();
    EXPECT_FALSE(server.requests("GET", "/v1/status").empty());
    ASSERT_FALSE(sandbox.fakes().calls("launchctl").empty());
    EXPECT_EQ(sandbox.fakes().calls("launchctl").front(),
              (std::vector<std::string>{"print", "system/com.vantorix.fennrec.5"}));

    EXPECT_EQ(manager->terminate(exitDeadline), 0) << sandbox.log();
}

} // namespace
