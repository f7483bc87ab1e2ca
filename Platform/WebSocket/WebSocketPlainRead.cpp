/*
 * Compiles the plain-stream message read in a file of its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<std::optional<Message>> StreamImpl<PlainStream>::read();

} // namespace platform::ws::detail
