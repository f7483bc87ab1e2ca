#include "Platform/Desktop/MailComposer.hpp"

#include "Platform/Desktop/ChildQuery.hpp"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace platform::desktop {

XdgMailComposer::XdgMailComposer(QString xdgEmail, QString xdgMime, std::chrono::milliseconds queryLimit)
    : xdgEmail_(std::move(xdgEmail)), xdgMime_(std::move(xdgMime)), queryLimit_(queryLimit) {}

QString XdgMailComposer::resolved(const QString& program) const {
    if (program.contains(QLatin1Char('/'))) {
        QFileInfo info(program);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// The query program's program path first, then its arguments; empty when a program is missing.
QStringList XdgMailComposer::mimeQuery() const {
    if (resolved(xdgEmail_).isEmpty()) {
        return {};
    }
    auto mime = resolved(xdgMime_);
    if (mime.isEmpty()) {
        return {};
    }
    return {mime, QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")};
}

void XdgMailComposer::checkCanCompose(QObject* context, std::function<void(bool)> done) {
    auto command = mimeQuery();
    if (command.isEmpty()) {
        done(false);
        return;
    }
    const QString program = command.takeFirst();
    runChildQuery(context, program, command, queryLimit_, [done = std::move(done)](std::optional<QByteArray> output) {
        done(output && !QString::fromUtf8(*output).trimmed().isEmpty());
    });
}

QStringList XdgMailComposer::arguments(const MailMessage& message) {
    QStringList args{QStringLiteral("--utf8")};
    if (!message.subject.isEmpty()) {
        args << QStringLiteral("--subject") << message.subject;
    }
    if (!message.body.isEmpty()) {
        args << QStringLiteral("--body") << message.body;
    }
    for (const auto& file : message.attachments) {
        // Absolute, so a file name can never be read as an option.
        args << QStringLiteral("--attach") << QFile::decodeName(std::filesystem::absolute(file).c_str());
    }
    for (const auto& recipient : message.recipients) {
        // A recipient is a bare argument: one starting with "-" would be taken as an option.
        if (recipient.isEmpty() || recipient.startsWith(QLatin1Char('-'))) {
            return {};
        }
        args << recipient;
    }
    return args;
}

bool XdgMailComposer::compose(const MailMessage& message) {
    auto program = resolved(xdgEmail_);
    auto args = arguments(message);
    if (program.isEmpty() || args.isEmpty()) {
        return false;
    }
    // Detached: some mail programs keep xdg-email waiting until their window closes.
    return QProcess::startDetached(program, args);
}

MailComposer& systemMailComposer() {
    static XdgMailComposer composer;
    return composer;
}

} // namespace platform::desktop
