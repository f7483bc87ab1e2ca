// Binary video sessions: live video and recorded playback on connections of their own, outside the HTTP client.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrNet/Video/PlaybackBinaryReceiver.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Text/Base64.hpp"

namespace nvr {

namespace {

// Strips one pair of enclosing brackets, so an IPv6 literal such as "[::1]" becomes "::1"; a host
// shorter than two characters, or not bracketed at both ends, comes back unchanged.
std::string bareHost(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// Wraps stop() as an awaitable so it can serve as a PlaybackSession's stop action; the shared_ptr
// parameter keeps the session alive until the coroutine runs.
asio::awaitable<void> stopSession(std::shared_ptr<LiveVideoSession2> session) {
    session->stop();
    co_return;
}

} // namespace

// A bearer token wins over basic credentials. Basic needs a non-empty username and a present
// password, which may itself be empty. With neither, no header is sent.
std::optional<std::pair<std::string, std::string>> OldHttpService::videoAuthorizationHeader() const {
    if (accessToken_)
        return std::pair<std::string, std::string>{"Authorization", "Bearer " + *accessToken_};
    if (username_ && !username_->empty() && password_)
        return std::pair<std::string, std::string>{"Authorization",
                                                   "Basic " + platform::base64Encode(*username_ + ":" + *password_)};
    return std::nullopt;
}

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
OldHttpService::openBinarySession(std::string requestPath, std::shared_ptr<LiveVideoStreamReceiver> receiver,
                                  std::int64_t protocolVersion) {
    return onService([this, requestPath = std::move(requestPath), receiver = std::move(receiver),
                      protocolVersion]() -> asio::awaitable<std::shared_ptr<LiveVideoSession2>> {
        // A session has a connection of its own, which shutdown() has no client to close.
        refuseAfterShutdown();
        // The endpoint is built inside the onService step, so host, port, credentials and TLS
        // settings are read as they stand when the session opens.
        BinaryVideoEndpoint endpoint;
        endpoint.host = bareHost(host_);
        endpoint.port = port_;
        endpoint.requestPath = requestPath;
        endpoint.authHeader = videoAuthorizationHeader();
        endpoint.protocolVersion = protocolVersion;
        // Without HTTPS the endpoint carries no TLS settings at all.
        if (useHTTPS_)
            endpoint.tls = tlsConfig_;
        endpoint.timeouts = videoSessionTimeouts_;
        co_return co_await openBinaryVideoSession(eventLoopGroup_->executor(), std::move(endpoint), receiver, log_);
    });
}

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
OldHttpService::liveVideo2(std::int64_t cameraId, std::shared_ptr<LiveVideoStreamReceiver> receiver) {
    // Holds the service while this coroutine is suspended, because openBinarySession's step
    // captures a raw this.
    auto self = shared_from_this();
    // The query asks for v=3, and the same protocol version 3 is passed to the session so the two
    // agree.
    auto path = "/vtnvr/video/live/video/" + routeId(cameraId) + "?v=3";
    co_return co_await openBinarySession(std::move(path), std::move(receiver), 3);
}

asio::awaitable<PlaybackSession> OldHttpService::openPlaybackSession(std::string requestPath) {
    auto self = shared_from_this();
    auto [events, continuation] = platform::AsyncThrowingStream<PlaybackEvent>::makeStream(
        platform::BufferingPolicy::bufferingOldest(PlaybackBinaryReceiver::playbackEventBuffer));
    auto receiver = std::make_shared<PlaybackBinaryReceiver>(continuation);
    // Playback opens with protocol version 2, where live video uses 3.
    auto session = co_await openBinarySession(std::move(requestPath), receiver, 2);
    // The stream's end (finished, or its consumer gone) stops the connection; both hold the session open.
    continuation.setOnTermination([session](platform::StreamTermination) { session->stop(); });
    // The stop action and the termination handler each hold their own shared_ptr to the session,
    // so either one can stop it whichever runs first.
    co_return PlaybackSession(std::move(events), [session] { return stopSession(session); });
}

} // namespace nvr
