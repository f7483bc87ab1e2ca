#include "Platform/WebSocket/WebSocketClient.hpp"

#include "Platform/Async/Task.hpp"
#include "Platform/Http/Headers.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/WebSocket/WebSocketConnection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <type_traits>

namespace platform::ws {

WebSocketError::WebSocketError(Kind kind, std::string detail, int httpStatus)
    : std::runtime_error("WebSocket: " + detail), kind_(kind), detail_(std::move(detail)), httpStatus_(httpStatus) {}

namespace detail {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

bool isCancellation(const boost::system::error_code& code) {
    return code == asio::error::operation_aborted;
}

[[noreturn]] void throwCancelled() {
    throw WebSocketError(WebSocketError::Kind::cancelled, "the operation was cancelled");
}

[[noreturn]] void throwTransportError(const boost::system::system_error& error) {
    const auto& code = error.code();
    if (code == beast::error::timeout) {
        throw WebSocketError(WebSocketError::Kind::timedOut, "the server did not answer in time");
    }
    if (code == websocket::error::message_too_big) {
        throw WebSocketError(WebSocketError::Kind::messageTooBig, "a message exceeded the size limit");
    }
    // The caller's own cancellation is told apart before this (DropOnCancel): operation_aborted is then Beast's
    // answer on a connection that has ended under the operation (dropped, or failed in another operation).
    if (code == websocket::error::closed || isCancellation(code) || code == asio::error::not_connected ||
        code == asio::error::bad_descriptor) {
        throw WebSocketError(WebSocketError::Kind::notConnected, "the connection has ended");
    }
    throw WebSocketError(WebSocketError::Kind::network, code.message());
}

namespace {

std::string_view withoutSpace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool wasOffered(std::string_view protocol, std::string_view offered) {
    for (std::size_t start = 0; start <= offered.size();) {
        const auto comma = std::min(offered.find(',', start), offered.size());
        if (withoutSpace(offered.substr(start, comma - start)) == protocol) {
            return true;
        }
        start = comma + 1;
    }
    return false;
}

} // namespace

// The client never offers an extension of its own (Beast's permessage-deflate stays off), and cannot run one a
// caller's field offered, so any extension taken up fails the connection. A subprotocol must be one the request
// named, chosen alone. An extension field that lists nothing (empty, or only separators) and an empty subprotocol
// field take nothing up.
std::optional<std::string> refusedNegotiation(const std::optional<std::string>& offeredProtocols,
                                              const std::vector<std::string>& answeredProtocols,
                                              const std::vector<std::string>& answeredExtensions) {
    for (const auto& field : answeredExtensions) {
        if (field.find_first_not_of(" \t,") != std::string::npos) {
            return "the server's answer takes up an extension (Sec-WebSocket-Extensions), which this client does "
                   "not run";
        }
    }
    if (answeredProtocols.size() > 1) {
        return "the server's answer names more than one subprotocol (Sec-WebSocket-Protocol)";
    }
    if (answeredProtocols.empty()) {
        return std::nullopt;
    }
    const auto chosen = withoutSpace(answeredProtocols.front());
    if (chosen.empty() || (offeredProtocols && wasOffered(chosen, *offeredProtocols))) {
        return std::nullopt;
    }
    return "the server's answer chooses a subprotocol that was not offered (Sec-WebSocket-Protocol)";
}

} // namespace detail

namespace {

using detail::Target;

// Read as the HTTP client reads its URLs, so that the name resolved, the name TLS checks and trusts, and the Host
// field are one name (decoded, in lower case), and the port is the one connected to.
Target parseTarget(const std::string& text) {
    auto url = http::Url::tryParse(text, "ws", "wss");
    if (!url) {
        throw WebSocketError(WebSocketError::Kind::invalidURL,
                             "not a ws:// or wss:// URL with a usable host and port: " + text);
    }
    Target target;
    target.secure = url->https;
    target.host = url->host;
    target.hostHeader = url->hostHeader();
    target.port = std::to_string(url->port);
    target.resource = url->target;
    return target;
}

asio::awaitable<std::shared_ptr<WebSocketClient::Impl>> openOnStrand(std::shared_ptr<WebSocketClient::Impl> impl,
                                                                     detail::Target target) {
    try {
        co_await impl->open(std::move(target));
    } catch (...) {
        impl->drop();
        throw;
    }
    co_return impl;
}

asio::awaitable<std::optional<Message>> readOnStrand(std::shared_ptr<WebSocketClient::Impl> impl) {
    co_return co_await impl->read();
}

asio::awaitable<void> writeOnStrand(std::shared_ptr<WebSocketClient::Impl> impl, bool text,
                                    std::vector<std::uint8_t> bytes) {
    co_await impl->write(text, std::move(bytes));
}

asio::awaitable<void> closeOnStrand(std::shared_ptr<WebSocketClient::Impl> impl, std::uint16_t code,
                                    std::string reason) {
    co_await impl->closeHandshake(code, std::move(reason));
}

bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

// Runs one step of a public operation on the connection's strand. Two ways a cancellation of the caller could
// escape as Asio's bare operation_aborted are closed here: it can take effect in the hop itself, before the step
// maps it; and it can arrive as the step ends, too late to reach it, so that the step succeeds and the caller's
// next await fails instead. Both end as WebSocketError(cancelled) and end the connection, as a step cancelled on
// the strand does. A task that was cancelled before it called (with throw-on-cancel switched off, to close) is
// served as before.
template <class T>
asio::awaitable<T> onConnectionStrand(std::shared_ptr<WebSocketClient::Impl> impl, asio::awaitable<T> step) {
    const bool cancelledBefore = isCancelled(co_await asio::this_coro::cancellation_state);
    bool aborted = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await platform::detail::awaitOn(impl->strand, std::move(step));
            result.emplace(true);
        } else {
            result.emplace(co_await platform::detail::awaitOn(impl->strand, std::move(step)));
        }
    } catch (const boost::system::system_error& error) {
        if (!detail::isCancellation(error.code())) {
            throw;
        }
        aborted = true;
    }
    if (aborted || (!cancelledBefore && isCancelled(co_await asio::this_coro::cancellation_state))) {
        asio::post(impl->strand, [impl] { impl->drop(); });
        detail::throwCancelled();
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*result);
    }
}

} // namespace

asio::awaitable<std::unique_ptr<WebSocketClient>> WebSocketClient::connect(std::string url, ConnectOptions options) {
    detail::Target target = parseTarget(url);
    for (const auto& [name, value] : options.headers) {
        if (auto problem = http::headerFieldProblem(name, value)) {
            throw WebSocketError(WebSocketError::Kind::invalidRequest, *problem);
        }
    }
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    std::shared_ptr<Impl> impl;
    if (target.secure) {
        impl = detail::makeTlsConnection(strand, std::move(options));
    } else {
        impl = detail::makePlainConnection(strand, std::move(options));
    }
    auto opened = co_await onConnectionStrand(impl, openOnStrand(impl, std::move(target)));
    co_return std::unique_ptr<WebSocketClient>(new WebSocketClient(std::move(opened)));
}

WebSocketClient::WebSocketClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebSocketClient::~WebSocketClient() {
    asio::post(impl_->strand, [impl = impl_] { impl->drop(); });
}

asio::awaitable<std::optional<Message>> WebSocketClient::next() {
    co_return co_await onConnectionStrand(impl_, readOnStrand(impl_));
}

asio::awaitable<void> WebSocketClient::sendText(std::string text) {
    co_await onConnectionStrand(impl_, writeOnStrand(impl_, true, std::vector<std::uint8_t>(text.begin(), text.end())));
}

asio::awaitable<void> WebSocketClient::sendBinary(std::vector<std::uint8_t> bytes) {
    co_await onConnectionStrand(impl_, writeOnStrand(impl_, false, std::move(bytes)));
}

asio::awaitable<void> WebSocketClient::close(std::uint16_t code, std::string reason) {
    co_await onConnectionStrand(impl_, closeOnStrand(impl_, code, std::move(reason)));
}

std::optional<CloseReason> WebSocketClient::closeReason() const {
    return impl_->closeReason();
}

} // namespace platform::ws
