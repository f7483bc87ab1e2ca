#pragma once

// What the two HTTP camera inputs share: their client, the request for their URL, the text of a failure,
// and the pauses of their loops.

#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Client.hpp"
#include "Platform/Http/Url.hpp"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace nvr::camera_http {

// A client on the shared event loop group with decompression off and no connect or write time-out: each
// request bounds itself. `readTimeout` bounds the wait for each next byte when set.
std::shared_ptr<platform::http::Client> makeClient(std::optional<std::chrono::milliseconds> readTimeout = std::nullopt);

// The URL as text ("http://host:port/target"); it never carries user information.
std::string absoluteString(const platform::http::Url& url);

// The description of a failed request, collection or read, as the delegate or the log shows it.
std::string describe(const std::exception& error);

// Waits on the calling coroutine's executor; false when the wait was interrupted.
asio::awaitable<bool> pause(std::chrono::milliseconds duration);

// The response head of `request` within `limit`; past it the request is cancelled and the wait fails with
// HttpError(deadlineExceeded). Unlike Request::timeout this leaves the body unbounded.
asio::awaitable<platform::http::Response> executeWithin(platform::http::Client& client, platform::http::Request request,
                                                        std::chrono::milliseconds limit);

} // namespace nvr::camera_http
