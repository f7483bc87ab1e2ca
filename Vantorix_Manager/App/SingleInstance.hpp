#pragma once

// One Manager per user. The first process listens on a per-user local socket; a later start hands its
// argument (the URL it was asked to open, or nothing) to that process and exits. The text is passed on as
// received; the receiving side decides what to do with it.
//
//   SingleInstance instance(SingleInstance::defaultServerName());
//   if (instance.start(url.toUtf8()) == SingleInstance::Role::handedOver) return 0;
//   QObject::connect(&instance, &SingleInstance::messageReceived, ... raise the window ...);
//
// Wire form: a 4-byte big-endian length, then that many bytes (at most maximumMessageBytes); the listener
// answers one byte once it has the whole message. A longer announcement is dropped unread.

#include "Vantorix_Manager/App/SingleInstanceFraming.hpp"

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace manager {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumMessageBytes = static_cast<qint64>(handOverMaximumBytes);
    static constexpr int answerTimeoutMs = 3000;
    // A connection that does not complete its message in this time is dropped.
    static constexpr int receiveTimeoutMs = 5000;

    enum class Role { primary, handedOver, alone };

    // "com.vantorix.manager" in the user's runtime directory ($XDG_RUNTIME_DIR), else in the temporary
    // directory with the user id in the name.
    static QString defaultServerName();

    explicit SingleInstance(QString serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Hands `message` to a running instance (handedOver), or becomes the listening one (primary). A socket
    // that nobody answers on (left by a crashed instance) is removed first. `alone` when neither worked: the
    // program then runs without hand-over. A message over the cap is handed over as an empty one.
    Role start(const QByteArray& message);

    // Sends one message to the instance listening on serverName; true once it confirmed receipt.
    static bool send(const QString& serverName, const QByteArray& message, int timeoutMs = answerTimeoutMs);

    const QString& serverName() const { return serverName_; }
    bool isListening() const;

signals:
    void messageReceived(const QByteArray& message);

private:
    bool listen();
    void accept();
    void readFrom(QLocalSocket* socket);

    QString serverName_;
    QLocalServer* server_ = nullptr;
};

} // namespace manager
