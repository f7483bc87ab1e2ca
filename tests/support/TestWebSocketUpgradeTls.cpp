/*
 * Holds the only TLS instantiation of reading and answering the upgrade request.
 */
#include "support/TestWebSocketSession.hpp"

namespace testing_support::wssession {

template asio::awaitable<bool> receiveUpgrade(State*, websocket::stream<TlsStream>&, http::request<http::string_body>&);

} // namespace testing_support::wssession
