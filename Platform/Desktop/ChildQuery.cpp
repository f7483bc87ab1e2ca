#include "Platform/Desktop/ChildQuery.hpp"

#include <QObject>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <utility>

namespace platform::desktop {

void runChildQuery(QObject* context, const QString& program, const QStringList& arguments,
                   std::chrono::milliseconds timeout, std::function<void(std::optional<QByteArray>)> done) {
    // The query belongs to a plain holder object that the context owns. A context that goes first takes the
    // holder with it, whose connections end before its child process is killed and reports its end.
    auto* holder = new QObject(context);
    auto* query = new QProcess(holder);
    query->setProcessChannelMode(QProcess::SeparateChannels);
    auto answer = std::make_shared<std::function<void(std::optional<QByteArray>)>>(std::move(done));
    auto settle = [answer](std::optional<QByteArray> value) {
        if (*answer) {
            auto callback = std::exchange(*answer, nullptr);
            callback(std::move(value));
        }
    };
    auto* limit = new QTimer(holder);
    limit->setSingleShot(true);
    QObject::connect(limit, &QTimer::timeout, holder, [query, settle] {
        settle(std::nullopt);
        query->kill(); // reaped through finished
    });
    QObject::connect(query, &QProcess::finished, holder,
                     [holder, query, settle](int exitCode, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && exitCode == 0) {
                             settle(query->readAllStandardOutput());
                         } else {
                             settle(std::nullopt);
                         }
                         holder->deleteLater();
                     });
    QObject::connect(query, &QProcess::errorOccurred, holder, [holder, settle](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            settle(std::nullopt);
            holder->deleteLater();
        }
    });
    limit->start(timeout);
    query->start(program, arguments);
}

} // namespace platform::desktop
