#pragma once

// The server's session coroutines, one instantiation per kind of stream: Beast's WebSocket stream is among the
// costliest templates to compile, so the plain and the TLS sessions are compiled apart
// (TestWebSocketServerPlain.cpp, TestWebSocketServerTls.cpp), and so is what each does once the connection is
// upgraded (TestWebSocketUpgradedPlain.cpp, TestWebSocketUpgradedTls.cpp) and the reading of the upgrade request
// (TestWebSocketUpgradePlain.cpp, TestWebSocketUpgradeTls.cpp). Only those files include this header.

#include "support/TestWebSocketServer.hpp"
#include "support/WebSocketAcceptKey.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <tuple>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The session coroutines point at the state; the server stops and destroys them (with the io_context)
// before the state goes.
struct TestWebSocketServer::State {
    std::unique_ptr<asio::io_context> context = std::make_unique<asio::io_context>();
    std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*context);
    asio::ssl::context tlsContext{asio::ssl::context::tls_server};
    Options options;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<Upgrade> upgrades;
    std::vector<WsFrame> received;
    std::optional<std::uint16_t> closeCode;
    std::size_t accepted = 0;
    std::size_t ended = 0;

    template <class F> void record(F&& change) {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }
};

namespace wssession {

using State = TestWebSocketServer::State;

// Reads and drops whatever arrives until the client goes away.
template <class Layer> asio::awaitable<void> drainUntilGone(Layer& layer) {
    char sink[4096];
    for (boost::system::error_code error; !error;) {
        std::tie(error, std::ignore) =
            co_await layer.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    }
}

// Reads until the client closes or the connection drops, echoing when asked to.
template <class Stream> asio::awaitable<void> readUntilClosed(State* state, websocket::stream<Stream>& ws) {
    for (;;) {
        beast::flat_buffer buffer;
        try {
            co_await ws.async_read(buffer, asio::use_awaitable);
        } catch (const boost::system::system_error& error) {
            if (error.code() == websocket::error::closed) {
                state->record([&] { state->closeCode = static_cast<std::uint16_t>(ws.reason().code); });
            }
            co_return;
        }
        WsFrame frame{!ws.got_text(), beast::buffers_to_string(buffer.data())};
        state->record([&] { state->received.push_back(frame); });
        if (state->options.echo) {
            ws.binary(frame.binary);
            co_await ws.async_write(asio::buffer(frame.data), asio::use_awaitable);
        }
    }
}

template <class Stream>
asio::awaitable<void> playScript(State* state, websocket::stream<Stream>& ws, const std::vector<WsStep>& script) {
    for (const auto& step : script) {
        switch (step.kind) {
        case WsStep::Kind::send:
            ws.binary(step.frame.binary);
            co_await ws.async_write(asio::buffer(step.frame.data), asio::use_awaitable);
            break;
        case WsStep::Kind::pause: {
            asio::steady_timer timer(co_await asio::this_coro::executor, step.duration);
            co_await timer.async_wait(asio::use_awaitable);
            break;
        }
        case WsStep::Kind::close:
            co_await ws.async_close(websocket::close_code(step.code), asio::use_awaitable);
            co_return;
        }
    }
    co_await readUntilClosed(state, ws);
}

template <class Stream>
asio::awaitable<void> serveUpgraded(State* state, websocket::stream<Stream>& ws, std::size_t index) {
    if (index < state->options.connectionScripts.size()) {
        co_await playScript(state, ws, state->options.connectionScripts[index]);
        co_return;
    }
    for (const auto& frame : state->options.sendOnConnect) {
        ws.binary(frame.binary);
        co_await ws.async_write(asio::buffer(frame.data), asio::use_awaitable);
    }
    if (state->options.closeAndHold) {
        // The frame is written by hand so that Beast does not end the connection after the close handshake.
        const std::uint16_t code = *state->options.closeAndHold;
        const char frame[] = {'\x88', '\x02', static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
        co_await asio::async_write(ws.next_layer(), asio::buffer(frame, sizeof frame), asio::use_awaitable);
        char sink[256];
        for (;;) {
            auto [ec, n] =
                co_await ws.next_layer().async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            if (ec) {
                if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
                    // The client's close_notify ends the TLS reads above, not the connection: hold the TCP
                    // connection until the client drops it.
                    co_await drainUntilGone(beast::get_lowest_layer(ws).socket());
                }
                co_return;
            }
            // The client's close frame: masked, with a two-byte code.
            const auto* b = reinterpret_cast<const unsigned char*>(sink);
            if (n >= 8 && (b[0] & 0x0f) == 0x08 && (b[1] & 0x7f) >= 2) {
                auto answer = static_cast<std::uint16_t>(((b[6] ^ b[2]) << 8) | (b[7] ^ b[3]));
                state->record([&] { state->closeCode = answer; });
            }
        }
    }
    if (state->options.closeAfterSending) {
        co_await ws.async_close(websocket::close_code(*state->options.closeAfterSending), asio::use_awaitable);
        co_return;
    }
    co_await readUntilClosed(state, ws);
}

// Reads the upgrade request into `request` and records it; false when the server is told to answer it some other
// way than by the WebSocket library's accept, which it then has done.
template <class Stream>
asio::awaitable<bool> receiveUpgrade(State* state, websocket::stream<Stream>& ws,
                                     http::request<http::string_body>& request) {
    beast::flat_buffer buffer;
    co_await http::async_read(ws.next_layer(), buffer, request, asio::use_awaitable);

    TestWebSocketServer::Upgrade upgrade;
    upgrade.target = std::string(request.target());
    for (const auto& field : request) {
        upgrade.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    state->record([&] { state->upgrades.push_back(upgrade); });

    if (state->options.rejectWithStatus != 0) {
        http::response<http::string_body> response{static_cast<http::status>(state->options.rejectWithStatus),
                                                   request.version()};
        response.body() = "no upgrade here";
        response.prepare_payload();
        response.keep_alive(false);
        co_await http::async_write(ws.next_layer(), response, asio::use_awaitable);
        co_return false;
    }
    if (state->options.holdUpgrade) {
        co_await drainUntilGone(ws.next_layer());
        co_return false;
    }
    if (state->options.handWrittenUpgrade) {
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Accept: " +
                             acceptKeyFor(upgrade.header("Sec-WebSocket-Key")) + "\r\n";
        for (const auto& line : *state->options.handWrittenUpgrade) {
            answer += line + "\r\n";
        }
        answer += "\r\n\x81\x05hello";
        co_await asio::async_write(ws.next_layer(), asio::buffer(answer), asio::use_awaitable);
        co_await drainUntilGone(ws.next_layer());
        co_return false;
    }
    co_return true;
}

using PlainStream = beast::tcp_stream;
using TlsStream = asio::ssl::stream<beast::tcp_stream>;
// Each instantiated in a file of its own (TestWebSocketUpgraded*.cpp, TestWebSocketUpgrade*.cpp).
extern template asio::awaitable<void> serveUpgraded(State*, websocket::stream<PlainStream>&, std::size_t);
extern template asio::awaitable<void> serveUpgraded(State*, websocket::stream<TlsStream>&, std::size_t);
extern template asio::awaitable<bool> receiveUpgrade(State*, websocket::stream<PlainStream>&,
                                                     http::request<http::string_body>&);
extern template asio::awaitable<bool> receiveUpgrade(State*, websocket::stream<TlsStream>&,
                                                     http::request<http::string_body>&);

template <class Stream>
asio::awaitable<void> serveConnection(State* state, websocket::stream<Stream> ws, std::size_t index) {
    http::request<http::string_body> request;
    if (!co_await receiveUpgrade(state, ws, request)) {
        co_return;
    }
    co_await ws.async_accept(request, asio::use_awaitable);
    co_await serveUpgraded(state, ws, index);
}

// Serves one accepted connection; each is defined in a file of its own.
asio::awaitable<void> servePlain(State* state, tcp::socket socket, std::size_t index);
asio::awaitable<void> serveTls(State* state, tcp::socket socket, std::size_t index);

} // namespace wssession

} // namespace testing_support
