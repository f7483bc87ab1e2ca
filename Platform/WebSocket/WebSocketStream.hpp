#pragma once

// The connection over one kind of stream. Beast's WebSocket stream is among the costliest templates to compile:
// each stream type's connection is made in a file of its own (WebSocketPlainStream.cpp, WebSocketTlsStream.cpp),
// and each of its operations is compiled apart too (WebSocketStreamOperations.hpp). Nothing else includes this
// header.

#include "Platform/WebSocket/WebSocketConnection.hpp"

#include "Platform/Tls/TlsClient.hpp"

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
    // Resolves, connects and, over TLS, shakes hands, within `deadline`.
    asio::awaitable<void> connect(const Target& target, Clock::time_point deadline);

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
