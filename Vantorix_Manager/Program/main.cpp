// The Vantorix Manager program: one main window per user session. A second start hands the link it was
// asked to open (a "vtss:" invite, or nothing) to the running Manager and exits.

#include "Vantorix_Manager/App/ManagerRootView.hpp"
#include "Vantorix_Manager/App/SingleInstance.hpp"
#include "Vantorix_Manager/App/StateDump.hpp"

#include <QDialog>
#include <QMessageBox>

#pragma push_macro("emit")
#undef emit
#include "Vantorix_Manager/Views/StorageServerDetailView.hpp"
#pragma pop_macro("emit")

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Desktop/QtExecutor.hpp"

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Settings that tests of the built program use to run it against stand-ins for the system, read once at
// start-up. Each is used only when its variable is set and not empty; otherwise the program works as
// installed:
//   VT_LAUNCHCTL_PATH     the launchctl program that reports the Storage Server's run state
//   VT_DAEMON_PLIST_PATH  the Storage Server's job file, whose presence means "installed"
//   VT_COMPUTER_NAME      this computer's name, which picks its own Storage Server out of the Bonjour browse
//                         ("Storage Server (<name>)")
//   VT_STATE_DUMP         a file where the main window keeps what it shows as JSON (see StateDump)
struct Seams {
    std::optional<std::string> launchctlPath;
    std::optional<std::string> plistPath;
    std::optional<std::string> computerName;
    std::optional<QString> stateDump;

    static std::optional<std::string> read(const char* name) {
        const char* value = std::getenv(name);
        return value && *value ? std::optional<std::string>(value) : std::nullopt;
    }

    static Seams fromEnvironment() {
        Seams seams;
        seams.launchctlPath = read("VT_LAUNCHCTL_PATH");
        seams.plistPath = read("VT_DAEMON_PLIST_PATH");
        seams.computerName = read("VT_COMPUTER_NAME");
        if (auto dump = read("VT_STATE_DUMP"))
            seams.stateDump = QString::fromStdString(*dump);
        return seams;
    }

    manager::MachineIdentity machine() const {
        auto identity = manager::MachineIdentity::live();
        if (computerName)
            identity.computerName = [name = *computerName] { return name; };
        return identity;
    }

    nvr::DaemonControl::Configuration daemonControl() const {
        nvr::DaemonControl::Configuration configuration;
        if (launchctlPath)
            configuration.launchctlPath = *launchctlPath;
        if (plistPath)
            configuration.mainPlistPath = *plistPath;
        return configuration;
    }

    std::unique_ptr<manager::ManagerEnvironment> environment() const {
        auto dependencies = manager::ManagerEnvironment::Dependencies::production();
        dependencies.makeProbe = [machine = machine()] { return manager::DaemonStatusProbe(machine); };
        return std::make_unique<manager::ManagerEnvironment>(std::move(dependencies));
    }

    manager::ManagerRootView::MakeDetail makeDetail() const {
        return [machine = machine(), control = daemonControl()](const nvr::StorageServerDescriptor& descriptor,
                                                                manager::ManagerEnvironment& env) -> QWidget* {
            auto dependencies = manager::StorageServerDetailVM::Dependencies::production();
            dependencies.daemonControl = control;
            return new manager::StorageServerDetailView(
                std::make_unique<manager::StorageServerDetailVM>(descriptor, manager::DaemonStatusProbe(machine),
                                                                 std::move(dependencies)),
                env);
        };
    }
};

// SIGTERM and SIGINT (the session ending, Ctrl-C in a terminal) quit the event loop, so the window and its
// tasks are torn down in order. The handler only writes a byte; the event loop does the rest.
int signalPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(signalPipe[0], &byte, 1);
        QApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorix Manager"));
    QApplication::setOrganizationName(QStringLiteral("Vantorix"));
    QApplication::setDesktopFileName(QStringLiteral("com.vantorix.manager"));
    platform::desktop::installQtMainThreadExecutor();
    const Seams seams = Seams::fromEnvironment();

    const QStringList arguments = QApplication::arguments();
    const QByteArray link = arguments.size() > 1 ? arguments.at(1).toUtf8() : QByteArray();
    manager::SingleInstance instance(manager::SingleInstance::defaultServerName());
    if (instance.start(link) == manager::SingleInstance::Role::handedOver) {
        return 0;
    }

    auto window = std::make_unique<manager::ManagerRootView>(seams.environment(), seams.makeDetail());
    QObject::connect(&instance, &manager::SingleInstance::messageReceived, window.get(),
                     [window = window.get()](const QByteArray&) { window->openURL(); });
    if (seams.stateDump)
        new manager::StateDump(*window, *seams.stateDump);
    quitOnSignals(app);
    window->show();
    const int status = QApplication::exec();

    // The window's tasks end on this thread's event loop, and the network threads stop, before the
    // libraries' own exit handlers run: connections still open then would be left half torn down.
    window.reset();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    platform::EventLoopGroup::shared().shutdown();
    QCoreApplication::sendPostedEvents();
    return status;
}
