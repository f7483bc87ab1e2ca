/*
 * Serves one accepted connection without TLS: the socket becomes a WebSocket stream handed to the
 * shared session.
 */
#include "support/TestWebSocketSession.hpp"

namespace testing_support::wssession {

asio::awaitable<void> servePlain(State* state, tcp::socket socket, std::size_t index) {
    websocket::stream<PlainStream> ws(std::move(socket));
    co_await serveConnection(state, std::move(ws), index);
}

} // namespace testing_support::wssession
