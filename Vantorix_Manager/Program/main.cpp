// The Vantorix Manager program: one main window per user session. A second start hands the link it was
// asked to open (a "vtss:" invite, or nothing) to the running Manager and exits.

#include "Platform/Desktop/QtExecutor.hpp"
#include "Vantorix_Manager/App/ManagerRootView.hpp"
#include "Vantorix_Manager/App/SingleInstance.hpp"

#include <QApplication>
#include <QStringList>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantorix Manager"));
    QApplication::setOrganizationName(QStringLiteral("Vantorix"));
    QApplication::setDesktopFileName(QStringLiteral("com.vantorix.manager"));
    platform::desktop::installQtMainThreadExecutor();

    const QStringList arguments = QApplication::arguments();
    const QByteArray link = arguments.size() > 1 ? arguments.at(1).toUtf8() : QByteArray();
    manager::SingleInstance instance(manager::SingleInstance::defaultServerName());
    if (instance.start(link) == manager::SingleInstance::Role::handedOver) {
        return 0;
    }

    manager::ManagerRootView window(std::make_unique<manager::ManagerEnvironment>());
    QObject::connect(&instance, &manager::SingleInstance::messageReceived, &window,
                     [&window](const QByteArray&) { window.openURL(); });
    window.show();
    return QApplication::exec();
}
