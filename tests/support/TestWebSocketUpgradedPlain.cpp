/*
 * Holds the only plain-stream instantiation of the session after the upgrade.
 */
#include "support/TestWebSocketSession.hpp"

namespace testing_support::wssession {

template asio::awaitable<void> serveUpgraded(State*, websocket::stream<PlainStream>&, std::size_t);

} // namespace testing_support::wssession
