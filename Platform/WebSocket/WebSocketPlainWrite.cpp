/*
 * Compiles the plain-stream message write in a file of its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<void> StreamImpl<PlainStream>::write(bool, std::vector<std::uint8_t>);

} // namespace platform::ws::detail
