/*
 * Compiles the plain-stream close handshake in a file of its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<void> StreamImpl<PlainStream>::closeHandshake(std::uint16_t, std::string);

} // namespace platform::ws::detail
