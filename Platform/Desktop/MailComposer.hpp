#pragma once

#include <QString>
#include <QStringList>

class QObject;

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

namespace platform::desktop {

struct MailMessage {
    QStringList recipients;
    QString subject;
    QString body;
    std::vector<std::filesystem::path> attachments;
};

// Opens a new message in the user's e-mail program for the user to review and send.
class MailComposer {
public:
    virtual ~MailComposer() = default;
    // Whether an e-mail program is there to take a message, without making the calling thread wait: `done`
    // runs on `context`'s thread once it is known (before this returns when it is known at once), and never
    // once `context` is gone.
    virtual void checkCanCompose(QObject* context, std::function<void(bool)> done) = 0;
    // False when the message could not be handed over (no composer, or it refused to start).
    virtual bool compose(const MailMessage& message) = 0;
};

// Composes through xdg-email. Every value travels as its own argument (no shell in between).
class XdgMailComposer final : public MailComposer {
public:
    // xdg-mime answers from local files: `queryLimit` keeps a stuck one from holding the answer up for long.
    explicit XdgMailComposer(QString xdgEmail = QStringLiteral("xdg-email"),
                             QString xdgMime = QStringLiteral("xdg-mime"),
                             std::chrono::milliseconds queryLimit = std::chrono::milliseconds(5000));

    // xdg-email is installed and a mailto handler is registered: runs the xdg-mime query as a child process
    // that `context` owns and answers when it ends, or with false once it outlives `queryLimit`.
    void checkCanCompose(QObject* context, std::function<void(bool)> done) override;
    bool compose(const MailMessage& message) override;

    // The argument list given to xdg-email; empty when the message cannot be passed safely.
    static QStringList arguments(const MailMessage& message);

private:
    QString resolved(const QString& program) const;
    QStringList mimeQuery() const;

    QString xdgEmail_;
    QString xdgMime_;
    std::chrono::milliseconds queryLimit_;
};

// The composer of this desktop. Lives for the whole process.
MailComposer& systemMailComposer();

} // namespace platform::desktop
