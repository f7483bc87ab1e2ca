#pragma once

// A binary video session: one TCP connection (TLS when asked), one GET request, then a stream of binary frames
// read into receive blocks, cut by the decoder, passed through the status stage and dispatched to the
// receiver. Each session runs on a strand of its own; every receiver call comes from it, one at a time.
//
//   BinaryVideoEndpoint endpoint{.host = "10.0.0.2", .port = 8443, .requestPath = "/vtnvr/video/live/video/5?v=3",
//                                .authHeader = {{"Authorization", "Bearer t"}}, .protocolVersion = 3,
//                                .tls = trustPolicy};
//   auto session = co_await openBinaryVideoSession(group.executor(), endpoint, receiver, log);
//   ... session->stop() or dropping the last reference closes the connection ...

#include "NvrAPI/LiveVideoSession2.hpp"
#include "NvrAPI/LiveVideoStreamReceiver.hpp"
#include "NvrLog/Logger.hpp"
#include "NvrNet/Video/HardwareDispatchHandler.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace nvr {

struct BinaryVideoTimeouts {
    // From the start of the connect (name lookup included) to a standing TCP connection; expiry is a connection
    // failure like any other.
    std::chrono::steady_clock::duration connect = std::chrono::seconds(5);
    // From the TCP connection to the first frame that reaches the dispatch: covers TLS, the request and the
    // status frame, so a recorder that accepts and then says nothing cannot hold a session for ever.
    std::chrono::steady_clock::duration firstFrame = std::chrono::seconds(10);
    std::chrono::steady_clock::duration inactivity = HardwareDispatchHandler::defaultInactivityTimeout;
};

struct BinaryVideoEndpoint {
    std::string host; // a name or an address literal, IPv6 without brackets
    std::int32_t port = 0;
    std::string requestPath; // sent verbatim: path and query
    std::optional<std::pair<std::string, std::string>> authHeader;
    std::int64_t protocolVersion = 3;
    std::optional<platform::tls::TrustPolicy> tls; // present: the session runs over TLS with this trust
    BinaryVideoTimeouts timeouts;
};

// Connects and starts the session on a new strand of `executor`. A connection that cannot be made (refused,
// unreachable, name lookup, connect time-out, a TLS context or request that cannot be built) is logged on `log`
// as "TCP connect failed <host>:<port><path> error=<description>" and fails with
// NVRError::connectionFailed(description); the receiver is then never called. Later failures, TLS handshake
// included, reach the receiver through onSessionEnded.
asio::awaitable<std::shared_ptr<LiveVideoSession2>>
openBinaryVideoSession(asio::any_io_executor executor, BinaryVideoEndpoint endpoint,
                       std::shared_ptr<LiveVideoStreamReceiver> receiver, Logger log);

} // namespace nvr
