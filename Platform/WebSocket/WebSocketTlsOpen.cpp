/*
 * Instantiates the TLS stream's open, the WebSocket handshake that follows connect, on its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<void> StreamImpl<TlsStream>::open(Target);

} // namespace platform::ws::detail
