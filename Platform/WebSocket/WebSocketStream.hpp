#pragma once

// The connection over one kind of stream. Beast's WebSocket stream is among the costliest templates to compile:
// each stream type's connection is made in a file of its own (WebSocketPlainStream.cpp, WebSocketTlsStream.cpp),
// and each of its operations is compiled apart too (WebSocketStreamOperations.hpp). Nothing else includes this
// header.

#include "Platform/WebSocket/WebSocketConnection.hpp"

#include "Platform/Tls/TlsClient.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <chrono>
#include <type_traits>

namespace platform::ws::detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Stream is beast::tcp_stream or asio::ssl::stream<beast::tcp_stream> (Beast 1.81's own ssl_stream has an
// ambiguous teardown under clang).
using PlainStream = beast::tcp_stream;
using TlsStream = asio::ssl::stream<beast::tcp_stream>;

// Ends one operation of the connection as soon as the awaiting task is cancelled, whatever step of it is under way,
// by dropping the connection (a cancelled operation ends the connection in any case). Left to Beast, a cancellation
// reaches only the step under way and is lost when it comes as a step completes (the socket took the bytes at once
// and the completion waits in the queue): the operation goes on to its next step and waits on the peer for as long
// as the peer likes. Every wait of the operation is awaited with step(): that keeps the task's cancellation slot for
// this guard, which Asio empties as each wait completes and step() fills again.
class DropOnCancel {
public:
    DropOnCancel(asio::cancellation_state state, WebSocketClient::Impl& connection)
        : state_(std::move(state)), connection_(connection) {}
    ~DropOnCancel() {
        if (state_.slot().is_connected()) {
            state_.slot().clear();
        }
    }
    DropOnCancel(const DropOnCancel&) = delete;
    DropOnCancel& operator=(const DropOnCancel&) = delete;

    auto step() {
        if (auto slot = state_.slot(); slot.is_connected()) {
            slot.assign([&connection = connection_](asio::cancellation_type) { connection.drop(); });
        }
        return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable);
    }

    // For an operation that failed: when the task was cancelled (the failure is then the cancellation's, whatever
    // error the dropped connection gave), ends the connection and throws WebSocketError(cancelled). Any
    // operation_aborted that remains comes from a connection that ended under the operation for another reason.
    void throwIfCancelled() const {
        if (state_.cancelled() != asio::cancellation_type::none) {
            connection_.drop();
            throwCancelled();
        }
    }

private:
    asio::cancellation_state state_;
    WebSocketClient::Impl& connection_;
};

template <class Stream> struct StreamImpl final : WebSocketClient::Impl {
    static constexpr bool secure = !std::is_same_v<Stream, PlainStream>;

    // A plain connection has no use for a TLS context, whose making reads the system's certificate store.
    StreamImpl(asio::any_io_executor strandExecutor, ConnectOptions connectOptions)
        : Impl(std::move(strandExecutor), std::move(connectOptions)),
          tlsContext(secure ? std::make_unique<asio::ssl::context>(tls::makeClientContext()) : nullptr),
          ws(makeStream(strand, tlsContext.get())), teardownTimer(strand) {}

    static websocket::stream<Stream> makeStream(const asio::any_io_executor& executor, asio::ssl::context* context) {
        if constexpr (secure) {
            return websocket::stream<Stream>(executor, *context);
        } else {
            (void)context;
            return websocket::stream<Stream>(executor);
        }
    }

    // Defined in WebSocketStreamOperations.hpp; each is instantiated for each stream type in a file of its own.
    asio::awaitable<void> open(Target target) override;
    asio::awaitable<std::optional<Message>> read() override;
    asio::awaitable<void> write(bool text, std::vector<std::uint8_t> bytes) override;
    asio::awaitable<void> closeHandshake(std::uint16_t code, std::string reason) override;
    // Resolves, connects and, over TLS, shakes hands, within `deadline`; part of open(), under its guard.
    asio::awaitable<void> connect(const Target& target, Clock::time_point deadline, DropOnCancel& onCancel);

    void drop() override {
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    void boundTeardown() {
        teardownTimer.expires_after(options.requestTimeout);
        teardownTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
            auto self = weak.lock();
            if (!self || ec) {
                return;
            }
            self->drop();
        });
    }

    std::unique_ptr<asio::ssl::context> tlsContext; // wss only
    websocket::stream<Stream> ws;
    asio::steady_timer teardownTimer;
    bool closeFrameReceived = false;
    std::optional<std::string> offeredProtocols; // the upgrade request's Sec-WebSocket-Protocol field
};

} // namespace platform::ws::detail
