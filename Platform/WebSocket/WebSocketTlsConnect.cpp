/*
 * Instantiates the TLS stream's transport connect step in a translation unit of its own.
 */
#include "Platform/WebSocket/WebSocketStreamOperations.hpp"

namespace platform::ws::detail {

template asio::awaitable<void> StreamImpl<TlsStream>::connect(const Target&, Clock::time_point);

} // namespace platform::ws::detail
