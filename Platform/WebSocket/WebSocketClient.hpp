#pragma once

#include "Platform/Async/Asio.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::ws {

enum class MessageKind { text, binary };

// One complete WebSocket message.
struct Message {
    MessageKind kind = MessageKind::binary;
    std::vector<std::uint8_t> data;

    std::string text() const { return std::string(data.begin(), data.end()); }
    bool operator==(const Message&) const = default;
};

// Close codes this system sends or expects to see.
namespace closeCode {
inline constexpr std::uint16_t normal = 1000;
inline constexpr std::uint16_t goingAway = 1001;
inline constexpr std::uint16_t tooBig = 1009;
} // namespace closeCode

struct CloseReason {
    std::uint16_t code = 0;
    std::string reason;
    bool operator==(const CloseReason&) const = default;
};

struct ConnectOptions {
    // Sent with the upgrade request, in this order (e.g. "Authorization"); a later field of the same name
    // replaces an earlier one. A name that is not a token or a value with CR, LF or NUL fails the connect with
    // invalidRequest before any traffic. Subprotocols are offered here (Sec-WebSocket-Protocol); the server's
    // answer must choose one of them or none. The client runs no extension, so an answer that takes one up
    // (Sec-WebSocket-Extensions) fails the connect, as does one that chooses a subprotocol not offered.
    std::vector<std::pair<std::string, std::string>> headers;
    // Bounds the connection, TLS and upgrade handshakes together, and a later close handshake, whichever
    // side starts it.
    std::chrono::milliseconds requestTimeout{60'000};
    // For wss: how the server's certificate is judged. Absent: tls::TrustPolicy::forUnpinnedHost(host).
    std::optional<tls::TrustPolicy> trust;
    // Largest message accepted; a bigger one fails the read with messageTooBig and ends the connection.
    std::size_t maxMessageSize = 16 * 1024 * 1024;
};

class WebSocketError : public std::runtime_error {
public:
    enum class Kind {
        invalidURL,        // not a ws:// or wss:// URL with a host and port that http::Url would read
        invalidRequest,    // an upgrade header that cannot be sent as given (detail() says which)
        connectFailed,     // name resolution or TCP connection failed
        timedOut,          // requestTimeout passed during connect, handshakes or close
        tlsFailed,         // TLS handshake failed; detail() holds the certificate verdict when there was one
        handshakeRejected, // the server answered the upgrade with another status (httpStatus())
        messageTooBig,     // an incoming message passed maxMessageSize
        notConnected,      // the connection has already ended
        cancelled,         // the awaiting task was cancelled
        network,           // any other transport or protocol failure (an upgrade answer the client cannot accept)
    };

    WebSocketError(Kind kind, std::string detail, int httpStatus = 0);

    Kind kind() const noexcept { return kind_; }
    const std::string& detail() const noexcept { return detail_; }
    int httpStatus() const noexcept { return httpStatus_; }

private:
    Kind kind_;
    std::string detail_;
    int httpStatus_;
};

// A WebSocket client connection over TCP (ws://) or TLS (wss://).
//
// One next() and one send or close may be in flight at the same time, from any threads. Cancelling the
// task awaiting an operation ends that operation at once with WebSocketError(cancelled), whatever step it has
// reached, also when the cancellation comes as the operation completes; a cancelled next(), send or close also
// ends the connection (a frame may have been half read or written), and the other operation then in flight ends
// with notConnected. A task that awaits again after it has been cancelled gets Asio's
// operation_aborted from that await itself, before any operation starts, unless it has switched
// asio::this_coro::throw_if_cancelled off. Destroying the object drops the connection without a close handshake.
class WebSocketClient {
public:
    // Connects on the calling coroutine's executor. Throws WebSocketError.
    static asio::awaitable<std::unique_ptr<WebSocketClient>> connect(std::string url, ConnectOptions options = {});

    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // The next message, or nothing once the server has closed the connection (closeReason() then tells
    // why). Throws WebSocketError on any other end.
    asio::awaitable<std::optional<Message>> next();

    asio::awaitable<void> sendText(std::string text);
    asio::awaitable<void> sendBinary(std::vector<std::uint8_t> bytes);

    // Sends a close frame with `code` and waits (at most requestTimeout) for the server's answer. A
    // connection that has already ended is just released. A task that closes after being cancelled must
    // switch off asio::this_coro::throw_if_cancelled first, as for any await.
    asio::awaitable<void> close(std::uint16_t code, std::string reason = {});

    // What the server's close frame said, once one arrived.
    std::optional<CloseReason> closeReason() const;

    struct Impl;

private:
    explicit WebSocketClient(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::ws
