#pragma once

#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Headers.hpp"
#include "Platform/Http/HttpError.hpp"
#include "Platform/Tls/TrustPolicy.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class EventLoopGroup;
}

namespace platform::http {

enum class Method { get, head, post, put, delete_, patch, options };

// "GET", "DELETE", ...
std::string_view methodName(Method method);

struct Request {
    Method method = Method::get;
    std::string url; // absolute http or https URL
    // Sent in this order after "Host" (and "Content-Length" when there is a body). The framing is the client's:
    // a Content-Length or Transfer-Encoding given here is not sent.
    Headers headers;
    std::optional<std::vector<std::uint8_t>> body;
    // The request's own deadline, counted from execute() to the end of the response body.
    std::optional<std::chrono::milliseconds> timeout;
};

struct ClientConfiguration {
    // Resolving, connecting and the TLS handshake must finish within this. Unset: no limit. Shorter than the
    // usual 10 s request deadline, so that a server that cannot be reached is told apart from a slow one.
    std::optional<std::chrono::milliseconds> connectTimeout = std::chrono::seconds(5);
    // Longest wait for the next byte of the response. Unset: no limit.
    std::optional<std::chrono::milliseconds> readTimeout = std::chrono::seconds(10);
    // Longest time to write the request. Unset: no limit.
    std::optional<std::chrono::milliseconds> writeTimeout;
    // Trust for https URLs. Unset: tls::TrustPolicy::forUnpinnedHost(host) for each host.
    std::optional<tls::TrustPolicy> tls;
    // Idle keep-alive connections kept per origin; connections beyond it are closed after use.
    std::size_t poolSizePerOrigin = 8;
    // An idle connection older than this is not reused.
    std::chrono::milliseconds idleConnectionTimeout = std::chrono::seconds(60);
    // Inflate gzip and deflate bodies (Content-Encoding). The headers are passed on as received.
    bool decompression = false;
    // Host name -> address literal to connect to instead of resolving the name (the name is still
    // what TLS checks and what the Host header carries). Meant for tests.
    std::vector<std::pair<std::string, std::string>> addressOverrides;
};

namespace detail {
class Exchange;
class ClientCore;
} // namespace detail

// 64 MiB: what collect() accepts when the caller names no limit.
inline constexpr std::size_t defaultCollectLimit = 64u * 1024 * 1024;
// 64 KiB: what collectErrorBody() keeps.
inline constexpr std::size_t defaultErrorBodyLimit = 64u * 1024;

// A response whose head has arrived; the body is read on demand. Dropping a response before its body
// has been read to the end closes its connection instead of returning it to the pool.
class Response {
public:
    Response() = default;
    explicit Response(std::shared_ptr<detail::Exchange> exchange);
    Response(Response&&) noexcept = default;
    Response& operator=(Response&&) noexcept = default;
    ~Response();

    int status() const;
    const Headers& headers() const;
    // The announced Content-Length, when there is a readable one.
    std::optional<std::uint64_t> contentLength() const;

    // The next piece of the body, or nullopt once the body has ended. Throws HttpError.
    asio::awaitable<std::optional<std::vector<std::uint8_t>>> nextChunk();

    // The whole body. Fails with tooManyBytes, before reading, when the announced length is above
    // `maxBytes`, and as soon as the bytes read pass it; a body of exactly `maxBytes` passes.
    asio::awaitable<std::vector<std::uint8_t>> collect(std::size_t maxBytes = defaultCollectLimit);

    // For the body of a failed request: at most `maxBytes` of it; a read failure is swallowed and the bytes
    // gathered so far are returned. Never throws except for cancellation of the caller.
    asio::awaitable<std::vector<std::uint8_t>> collectErrorBody(std::size_t maxBytes = defaultErrorBodyLimit);

private:
    std::shared_ptr<detail::Exchange> exchange_;
};

// An HTTP/1.1 client with a keep-alive pool per origin, on an event loop group's threads. Share it through
// a shared_ptr; every operation may be awaited from any executor.
class Client {
public:
    explicit Client(ClientConfiguration configuration = {});
    Client(ClientConfiguration configuration, asio::any_io_executor executor);
    Client(ClientConfiguration configuration, EventLoopGroup& group);
    // Closes every connection; requests still in flight fail with clientShutDown.
    ~Client();

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request and returns once the response head has arrived. Throws HttpError. Cancelling the
    // awaiting task closes the connection and fails with `cancelled` (so do the body reads of Response). A
    // task that awaits again after it has been cancelled gets Asio's operation_aborted from that await itself,
    // before any operation starts, unless it has switched asio::this_coro::throw_if_cancelled off.
    asio::awaitable<Response> execute(Request request);

    // Closes pooled connections and those of requests in flight (which fail with clientShutDown); every
    // later request fails with clientShutDown. Safe to call more than once and from any thread.
    asio::awaitable<void> shutdown();
    void shutdownNow();
    bool isShutDown() const;

    const ClientConfiguration& configuration() const;

private:
    std::shared_ptr<detail::ClientCore> core_;
};

} // namespace platform::http
