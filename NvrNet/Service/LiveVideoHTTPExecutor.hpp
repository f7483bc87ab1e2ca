#pragma once

// The one-call HTTP seam of live-video code: a request and a time-out in, the whole response out. The HTTP
// client streams bodies, so the answer here is a value of its own that carries the body collected.
//
//   auto executor = std::make_shared<HTTPClientLiveVideoExecutor>(client);
//   auto response = co_await executor->execute({Method::get, url}, std::chrono::seconds(5));
//
// Tests script the answers instead (MockLiveVideoHTTPExecutor).

#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Http/Headers.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nvr {

// A response with its body read to the end.
struct CompleteHTTPResponse {
    int status = 0;
    platform::http::Headers headers;
    std::vector<std::uint8_t> body;

    bool operator==(const CompleteHTTPResponse&) const = default;
};

class LiveVideoHTTPExecutor {
public:
    virtual ~LiveVideoHTTPExecutor() = default;
    // Fails with the HTTP client's HttpError.
    virtual asio::awaitable<CompleteHTTPResponse> execute(platform::http::Request request,
                                                          std::chrono::milliseconds timeout) = 0;
};

// Makes an executor for a connect time-out.
using LiveVideoExecutorFactory = std::function<std::shared_ptr<LiveVideoHTTPExecutor>(std::chrono::nanoseconds)>;

// The HTTP client as an executor: the request is sent with `timeout` as its deadline and the body collected
// under the client's default cap (64 MiB); every HttpError reaches the caller unchanged.
class HTTPClientLiveVideoExecutor final : public LiveVideoHTTPExecutor {
public:
    explicit HTTPClientLiveVideoExecutor(std::shared_ptr<platform::http::Client> client) : client_(std::move(client)) {}

    asio::awaitable<CompleteHTTPResponse> execute(platform::http::Request request,
                                                  std::chrono::milliseconds timeout) override;

private:
    std::shared_ptr<platform::http::Client> client_;
};

} // namespace nvr
