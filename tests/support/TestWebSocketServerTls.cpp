/*
 * Serves one accepted connection over TLS, using the server's shared TLS context.
 */
#include "support/TestWebSocketSession.hpp"

namespace testing_support::wssession {

asio::awaitable<void> serveTls(State* state, tcp::socket socket, std::size_t index) {
    websocket::stream<TlsStream> ws(std::move(socket), state->tlsContext);
    // The server-side TLS handshake must finish before the HTTP upgrade request can be read.
    co_await ws.next_layer().async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
    co_await serveConnection(state, std::move(ws), index);
}

} // namespace testing_support::wssession
