/*
 * Implements the camera inputs' shared HTTP helpers: a client on the shared event loop group, a
 * URL and a failure as text, and two timer-based waits, one that reports interruption and one that
 * races a request against a deadline.
 */
#include "NvrNet/Media/CameraHttp.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Http/HttpError.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

namespace nvr::camera_http {

using platform::http::HttpError;

std::shared_ptr<platform::http::Client> makeClient(std::optional<std::chrono::milliseconds> readTimeout) {
    platform::http::ClientConfiguration configuration;
    configuration.connectTimeout = std::nullopt;
    configuration.readTimeout = readTimeout;
    configuration.writeTimeout = std::nullopt;
    configuration.decompression = false;
    return std::make_shared<platform::http::Client>(std::move(configuration), platform::EventLoopGroup::shared());
}

std::string absoluteString(const platform::http::Url& url) {
    return std::string(url.https ? "https" : "http") + "://" + url.hostHeader() + url.target;
}

std::string describe(const std::exception& error) {
    // An HttpError shows its own user message; any other exception falls back to what().
    if (const auto* http = dynamic_cast<const HttpError*>(&error)) {
        return http->userMessage();
    }
    return error.what();
}

asio::awaitable<bool> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    try {
        co_await timer.async_wait(asio::use_awaitable);
        co_return true;
    } catch (const boost::system::system_error&) {
        co_return false;
    }
}

asio::awaitable<platform::http::Response> executeWithin(platform::http::Client& client, platform::http::Request request,
                                                        std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The || operator runs both operations and cancels the other once one completes; index 0 holds
    // the response, index 1 means the timer fired first.
    auto outcome = co_await (client.execute(std::move(request)) || timer.async_wait(asio::use_awaitable));
    if (outcome.index() == 1) {
        throw HttpError(HttpError::Kind::deadlineExceeded,
                        "no response head within " + std::to_string(limit.count()) + " ms");
    }
    co_return std::get<0>(std::move(outcome));
}

} // namespace nvr::camera_http
