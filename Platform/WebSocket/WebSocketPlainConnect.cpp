/*
 * Compiles the plain-stream resolve and connect step in a file of its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<void> StreamImpl<PlainStream>::connect(const Target&, Clock::time_point, DropOnCancel&);

} // namespace platform::ws::detail
