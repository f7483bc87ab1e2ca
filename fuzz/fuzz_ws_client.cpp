// The WebSocket client's frame handling: a peer on the loopback accepts the upgrade and then sends the input as
// its frames (masking, fragments, control frames, close frames, lengths and opcodes as they come).
//
// Input: one byte of options, then the bytes the peer sends after its 101 answer. Options: bits 0-1 the
// largest message (16 bytes, 1 KiB, 64 KiB, the default); bit 2 the client sends a text message before it
// reads; bit 3 the client closes after the first message; bits 4-7 the size of the peer's writes (0: all at
// once), so that frames also arrive cut apart.
//
// Client and peer share one io_context on one thread. When nothing is left to run, the client waits for bytes
// the input never sends (or for the peer to end a close handshake); the peer then closes the connection. So
// every input ends, the same way each time, without any clock.
//
// Properties: the client ends with messages, the server's close or a WebSocketError, never another exception;
// no message is larger than the limit.
#include "Platform/WebSocket/WebSocketClient.hpp"
#include "fuzz/LoopbackRun.hpp"
#include "fuzz/WebSocketHandshake.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using tcp = asio::ip::tcp;
using platform::ws::WebSocketClient;
using platform::ws::WebSocketError;

using fuzzing::acceptFor;
using fuzzing::fail;
using fuzzing::headerValue;

struct Peer {
    explicit Peer(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}

    asio::awaitable<void> serve(std::string frames, std::size_t pieceSize) {
        auto [acceptError, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (acceptError)
            co_return;
        connection.emplace(std::move(socket));
        std::string head;
        auto [readError, size] = co_await asio::async_read_until(*connection, asio::dynamic_buffer(head), "\r\n\r\n",
                                                                 asio::as_tuple(asio::use_awaitable));
        if (readError)
            co_return;
        std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Accept: " +
                            acceptFor(headerValue(head.substr(0, size), "sec-websocket-key")) + "\r\n\r\n";
        if (pieceSize == 0) {
            reply += frames;
            frames.clear();
        }
        auto [writeError, written] =
            co_await asio::async_write(*connection, asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
        for (std::size_t at = 0; !writeError && at < frames.size(); at += pieceSize) {
            const auto piece = std::string_view(frames).substr(at, pieceSize);
            std::tie(writeError, written) =
                co_await asio::async_write(*connection, asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
        }
        // What the client sends from here on (its message, a pong, its close frame) is read and dropped.
        char sink[4096];
        while (!writeError) {
            auto [error, count] =
                co_await connection->async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            writeError = error;
        }
    }

    void closeConnection() {
        if (connection) {
            boost::system::error_code ignored;
            connection->close(ignored);
        }
    }

    tcp::acceptor acceptor;
    std::optional<tcp::socket> connection;
};

asio::awaitable<void> client(std::string url, std::size_t maxMessageSize, bool sendFirst, bool closeAfterFirst) {
    try {
        platform::ws::ConnectOptions options;
        options.maxMessageSize = maxMessageSize;
        auto ws = co_await WebSocketClient::connect(url, options);
        if (sendFirst)
            co_await ws->sendText("hello");
        while (auto message = co_await ws->next()) {
            if (message->data.size() > maxMessageSize)
                fail("a message is larger than the limit");
            if (closeAfterFirst) {
                co_await ws->close(platform::ws::closeCode::normal);
                break;
            }
        }
        (void)ws->closeReason();
    } catch (const WebSocketError& error) {
        (void)error.kind();
        (void)error.detail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    constexpr std::size_t limits[] = {16, 1024, 64 * 1024, 16 * 1024 * 1024};
    const std::size_t maxMessageSize = limits[options & 3];

    asio::io_context io;
    Peer peer(io);
    const std::string url = "ws://127.0.0.1:" + std::to_string(peer.acceptor.local_endpoint().port()) + "/ws";
    asio::co_spawn(io, peer.serve(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), options >> 4),
                   asio::detached);
    bool done = false;
    asio::co_spawn(io, client(url, maxMessageSize, options & 4, options & 8), [&done](std::exception_ptr error) {
        if (error)
            fail("the client ended with an exception that is not a WebSocketError");
        done = true;
    });
    fuzzing::runUntilDone(io, done, peer, std::chrono::seconds(70));
    fuzzing::closePeer(io, peer);
    return 0;
}
