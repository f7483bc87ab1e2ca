#include "Platform/WebSocket/WebSocketStream.hpp"

namespace platform::ws::detail {

std::shared_ptr<WebSocketClient::Impl> makePlainConnection(asio::any_io_executor strand, ConnectOptions options) {
    return std::make_shared<StreamImpl<PlainStream>>(std::move(strand), std::move(options));
}

} // namespace platform::ws::detail
