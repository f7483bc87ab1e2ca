/*
 * Keeps one Manager per user over a local socket: start first tries to send to a listener, becomes
 * the listener otherwise, and as a last step removes a stale socket and listens again. The sender
 * writes a big-endian length header, then the message, and waits for a one-byte receipt. The
 * listener gathers each connection's bytes in a dynamic property until readHandOver calls them
 * complete or refused, then answers the receipt and emits messageReceived. Each accepted socket is
 * parented to this object, deleted once disconnected and aborted after receiveTimeoutMs.
 */
#include "Vantorix_Manager/App/SingleInstance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

namespace manager {

namespace {

// The header length as an int, for QLocalSocket's write and the stack buffer.
constexpr int headerBytes = static_cast<int>(handOverHeaderBytes);
constexpr char receiptByte = '\x01';
constexpr int connectTimeoutMs = 1000;
// Name of the socket's dynamic property that holds the bytes received so far between readyRead
// calls.
const char* const bufferProperty = "vt_buffer";

} // namespace

QString SingleInstance::defaultServerName() {
    const auto runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime directory is used only when it is an existing absolute directory; otherwise a
    // bare name, which QLocalServer resolves under the temporary directory, carries the effective
    // user id so users do not share it.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isAbsolute()) {
        return QDir(runtime).filePath(QStringLiteral("com.vantorix.manager"));
    }
    return QStringLiteral("com.vantorix.manager-%1").arg(::geteuid());
}

SingleInstance::SingleInstance(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)) {}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::isListening() const {
    return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::start(const QByteArray& message) {
    // An oversized message becomes an empty one so the hand-over still happens; send would refuse
    // it outright.
    const QByteArray sent = message.size() > maximumMessageBytes ? QByteArray() : message;
    if (send(serverName_, sent)) {
        return Role::handedOver;
    }
    if (listen()) {
        return Role::primary;
    }
    // Another start may have begun listening meanwhile.
    if (send(serverName_, sent)) {
        return Role::handedOver;
    }
    // Nobody answers on the socket: a crashed instance left it behind.
    QLocalServer::removeServer(serverName_);
    // In the alone case nothing listens, so later starts cannot reach this process either.
    return listen() ? Role::primary : Role::alone;
}

bool SingleInstance::send(const QString& serverName, const QByteArray& message, int timeoutMs) {
    if (message.size() > maximumMessageBytes) {
        return false;
    }
    QLocalSocket socket;
    socket.connectToServer(serverName);
    // The connect wait is fixed at one second, whatever timeoutMs is.
    if (!socket.waitForConnected(connectTimeoutMs)) {
        return false;
    }
    char header[headerBytes];
    qToBigEndian(static_cast<quint32>(message.size()), header);
    socket.write(header, headerBytes);
    socket.write(message);
    // A failed wait counts only when bytes are still unsent; with nothing left to write, the
    // message has gone.
    if (!socket.waitForBytesWritten(timeoutMs) && socket.bytesToWrite() > 0) {
        return false;
    }
    // Each wait may take up to timeoutMs, and the first one that times out ends with false.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return false;
        }
    }
    char answer = 0;
    return socket.read(&answer, 1) == 1 && answer == receiptByte;
}

bool SingleInstance::listen() {
    if (!server_) {
        server_ = new QLocalServer(this);
        // Only this user may connect.
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, [this] { accept(); });
    }
    // Listening fails while the name is taken, for example by a socket file left behind, which
    // start then removes.
    return server_->listen(serverName_);
}

void SingleInstance::accept() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (auto* socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // The timer uses the socket as its context, so it is dropped with the socket if the socket
        // is deleted first.
        QTimer::singleShot(receiveTimeoutMs, socket, [socket] { socket->abort(); });
        // Reads at once to pick up bytes that arrived before readyRead was connected.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    auto buffer = socket->property(bufferProperty).toByteArray();
    buffer += socket->readAll();
    // For example, header 00 00 00 05 followed by "hello" is complete with "hello"; three bytes
    // alone are incomplete.
    const auto reading = readHandOver(std::string_view(buffer.constData(), static_cast<std::size_t>(buffer.size())));
    switch (reading.status) {
    case HandOverReading::Status::incomplete:
        socket->setProperty(bufferProperty, buffer);
        return;
    case HandOverReading::Status::refused:
        // No receipt is written, so the sender's send returns false.
        socket->abort();
        return;
    case HandOverReading::Status::complete:
        break;
    }
    const QByteArray message(reading.message.data(), static_cast<qsizetype>(reading.message.size()));
    socket->setProperty(bufferProperty, QVariant());
    socket->write(&receiptByte, 1);
    socket->flush();
    socket->disconnectFromServer();
    // Emitted only after the receipt has been written and the socket is disconnecting.
    emit messageReceived(message);
}

} // namespace manager
