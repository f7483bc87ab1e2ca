#pragma once

// The peer of the harnesses that fuzz the WebSocket client over loopback: it accepts one connection, reads the
// upgrade request's head, writes what the harness makes of the accept key the request calls for, and then reads
// and drops whatever the client sends until the connection ends. runUntilDone and closePeer (LoopbackRun.hpp)
// close it.

#include "Platform/Async/Asio.hpp"
#include "tests/support/WebSocketAcceptKey.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace fuzzing {

// The value of the first field `name` (lower case) in a request or response head, without leading spaces, read
// here rather than through the library under test.
inline std::string headerValue(std::string_view head, std::string_view name) {
    std::string lowered(head);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lowered.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    auto value = head.substr(at + 3 + name.size());
    value = value.substr(0, value.find("\r\n"));
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return std::string(value);
}

// `bytes` as writes of `step` bytes each (0: all in one write); no write when there are no bytes.
inline std::vector<std::string> inPieces(std::string_view bytes, std::size_t step) {
    if (step == 0)
        step = bytes.size();
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += step)
        pieces.emplace_back(bytes.substr(at, step));
    return pieces;
}

struct WebSocketPeer {
    // From the Sec-WebSocket-Accept value that the request's key calls for to the peer's writes, in order.
    using Writes = std::function<std::vector<std::string>(const std::string& accept)>;

    explicit WebSocketPeer(asio::io_context& io) : acceptor(io, {asio::ip::make_address("127.0.0.1"), 0}) {}

    std::string url() const { return "ws://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/ws"; }

    asio::awaitable<void> serve(Writes writesFor) {
        auto [acceptError, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (acceptError)
            co_return;
        connection.emplace(std::move(socket));
        std::string head;
        auto [readError, size] = co_await asio::async_read_until(*connection, asio::dynamic_buffer(head), "\r\n\r\n",
                                                                 asio::as_tuple(asio::use_awaitable));
        if (readError)
            co_return;
        const auto writes =
            writesFor(testing_support::acceptKeyFor(headerValue(head.substr(0, size), "sec-websocket-key")));
        for (const auto& piece : writes)
            sent += piece;
        boost::system::error_code error;
        for (auto piece = writes.begin(); !error && piece != writes.end(); ++piece) {
            std::tie(error, std::ignore) =
                co_await asio::async_write(*connection, asio::buffer(*piece), asio::as_tuple(asio::use_awaitable));
        }
        // What the client sends from here on (its message, a pong, its close frame) is read and dropped.
        char sink[4096];
        while (!error) {
            std::tie(error, std::ignore) =
                co_await connection->async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        }
    }

    void closeConnection() {
        if (connection) {
            boost::system::error_code ignored;
            connection->close(ignored);
        }
    }

    asio::ip::tcp::acceptor acceptor;
    std::optional<asio::ip::tcp::socket> connection;
    // All the writes together, the accept key in place: what the peer sends unless the connection ends first.
    std::string sent;
};

} // namespace fuzzing
