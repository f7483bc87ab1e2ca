#pragma once

// The connection behind a WebSocketClient, one kind per transport (WebSocketStream.hpp).

#include "Platform/WebSocket/WebSocketClient.hpp"

#include <boost/system/system_error.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::ws {

namespace detail {

struct Target {
    bool secure = false;
    std::string host;       // to resolve and for TLS, without brackets
    std::string hostHeader; // the host (IPv6 in brackets), and the port unless it is the scheme's default
    std::string port;       // decimal, 1-65535
    std::string resource;   // path and query
};

bool isCancellation(const boost::system::error_code& code);
// Throws the WebSocketError that a transport failure stands for; the caller has already told its own cancellation
// apart (DropOnCancel::throwIfCancelled).
[[noreturn]] void throwTransportError(const boost::system::system_error& error);
[[noreturn]] void throwCancelled();

// Why the server's answer to the upgrade cannot be accepted, or nothing when it can. `offeredProtocols` is the
// request's Sec-WebSocket-Protocol field, if it had one; the others are the answer's fields of those names, each
// as received.
std::optional<std::string> refusedNegotiation(const std::optional<std::string>& offeredProtocols,
                                              const std::vector<std::string>& answeredProtocols,
                                              const std::vector<std::string>& answeredExtensions);

} // namespace detail

struct WebSocketClient::Impl : std::enable_shared_from_this<WebSocketClient::Impl> {
    explicit Impl(asio::any_io_executor strandExecutor, ConnectOptions connectOptions)
        : strand(std::move(strandExecutor)), options(std::move(connectOptions)) {}
    virtual ~Impl() = default;

    virtual asio::awaitable<void> open(detail::Target target) = 0;
    virtual asio::awaitable<std::optional<Message>> read() = 0;
    virtual asio::awaitable<void> write(bool text, std::vector<std::uint8_t> bytes) = 0;
    virtual asio::awaitable<void> closeHandshake(std::uint16_t code, std::string reason) = 0;
    virtual void drop() = 0;

    std::optional<CloseReason> closeReason() const {
        std::lock_guard lock(mutex);
        return peerClose;
    }

    asio::any_io_executor strand;
    ConnectOptions options;
    mutable std::mutex mutex;
    std::optional<CloseReason> peerClose;
};

namespace detail {

// Each defined beside the one instantiation of StreamImpl it makes.
std::shared_ptr<WebSocketClient::Impl> makePlainConnection(asio::any_io_executor strand, ConnectOptions options);
std::shared_ptr<WebSocketClient::Impl> makeTlsConnection(asio::any_io_executor strand, ConnectOptions options);

} // namespace detail

} // namespace platform::ws
