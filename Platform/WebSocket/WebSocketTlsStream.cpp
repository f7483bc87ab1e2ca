/*
 * Builds a client connection backed by StreamImpl over the TLS stream and returns it as the shared
 * Impl interface.
 */
#include "Platform/WebSocket/WebSocketStream.hpp"

namespace platform::ws::detail {

std::shared_ptr<WebSocketClient::Impl> makeTlsConnection(asio::any_io_executor strand, ConnectOptions options) {
    return std::make_shared<StreamImpl<TlsStream>>(std::move(strand), std::move(options));
}

} // namespace platform::ws::detail
