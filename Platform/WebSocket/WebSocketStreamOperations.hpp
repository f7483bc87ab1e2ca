#pragma once

// The operations of StreamImpl. Each file that includes this header instantiates one operation for one stream
// type (explicitly, e.g. WebSocketTlsOpen.cpp), so that no single file compiles all of Beast's WebSocket
// operations for a stream: that took minutes in the instrumented builds.

#include "Platform/WebSocket/WebSocketStream.hpp"

namespace platform::ws::detail {

// The transport's part of opening is instantiated apart from the WebSocket handshake (WebSocket*Connect.cpp).
extern template asio::awaitable<void> StreamImpl<PlainStream>::connect(const Target&, Clock::time_point, DropOnCancel&);
extern template asio::awaitable<void> StreamImpl<TlsStream>::connect(const Target&, Clock::time_point, DropOnCancel&);

template <class Stream>
asio::awaitable<void> StreamImpl<Stream>::connect(const Target& target, Clock::time_point deadline,
                                                  DropOnCancel& onCancel) {
    auto& tcpLayer = beast::get_lowest_layer(ws);

    tcp::resolver resolver(strand);
    tcp::resolver::results_type endpoints;
    try {
        endpoints = co_await resolver.async_resolve(target.host, target.port, onCancel.step());
    } catch (const boost::system::system_error& error) {
        onCancel.throwIfCancelled();
        throw WebSocketError(WebSocketError::Kind::connectFailed,
                             "cannot resolve " + target.host + ": " + error.code().message());
    }

    tcpLayer.expires_at(deadline);
    try {
        co_await tcpLayer.async_connect(endpoints, onCancel.step());
    } catch (const boost::system::system_error& error) {
        onCancel.throwIfCancelled();
        if (error.code() == beast::error::timeout) {
            throwTransportError(error);
        }
        throw WebSocketError(WebSocketError::Kind::connectFailed,
                             "cannot connect to " + target.hostHeader + ": " + error.code().message());
    }

    if constexpr (secure) {
        auto policy = options.trust ? *options.trust : tls::TrustPolicy::forUnpinnedHost(target.host);
        auto report = tls::prepareConnection(ws.next_layer().native_handle(), policy, target.host);
        try {
            co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, onCancel.step());
        } catch (const boost::system::system_error& error) {
            onCancel.throwIfCancelled();
            if (error.code() == beast::error::timeout) {
                throwTransportError(error);
            }
            std::string why = report->failure();
            throw WebSocketError(WebSocketError::Kind::tlsFailed,
                                 "TLS handshake failed: " + (why.empty() ? error.code().message() : why));
        }
    }
}

template <class Stream> asio::awaitable<void> StreamImpl<Stream>::open(Target target) {
    DropOnCancel onCancel(co_await asio::this_coro::cancellation_state, *this);
    const auto deadline = Clock::now() + options.requestTimeout;
    co_await connect(target, deadline, onCancel);

    // From here the WebSocket layer keeps its own time limits (it would fight the TCP layer's timer).
    beast::get_lowest_layer(ws).expires_never();
    auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    websocket::stream_base::timeout limits{};
    limits.handshake_timeout = std::max(remaining, std::chrono::milliseconds(1));
    limits.idle_timeout = websocket::stream_base::none();
    limits.keep_alive_pings = false;
    ws.set_option(limits);
    ws.read_message_max(0); // read() enforces the cap itself
    // Beast answers a server's close frame and then waits, without a time limit, for the server to end the
    // connection; the request time-out bounds that wait as it bounds a close we start.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::close) {
            closeFrameReceived = true;
            boundTeardown();
        }
    });
    // What the request offers is read back from the request as sent: a later field replaces an earlier one.
    ws.set_option(
        websocket::stream_base::decorator([this, headers = options.headers](websocket::request_type& request) {
            for (const auto& [name, value] : headers) {
                request.set(name, value);
            }
            auto offered = request.find(beast::http::field::sec_websocket_protocol);
            offeredProtocols = offered == request.end() ? std::nullopt : std::optional(std::string(offered->value()));
        }));

    websocket::response_type response;
    try {
        co_await ws.async_handshake(response, target.hostHeader, target.resource, onCancel.step());
    } catch (const boost::system::system_error& error) {
        onCancel.throwIfCancelled();
        if (error.code() == websocket::error::upgrade_declined) {
            throw WebSocketError(WebSocketError::Kind::handshakeRejected,
                                 "the server refused the upgrade with status " + std::to_string(response.result_int()),
                                 static_cast<int>(response.result_int()));
        }
        throwTransportError(error);
    }
    auto fieldValues = [&response](beast::http::field name) {
        std::vector<std::string> values;
        for (auto [at, end] = response.equal_range(name); at != end; ++at) {
            values.emplace_back(at->value());
        }
        return values;
    };
    if (auto refusal = refusedNegotiation(offeredProtocols, fieldValues(beast::http::field::sec_websocket_protocol),
                                          fieldValues(beast::http::field::sec_websocket_extensions))) {
        throw WebSocketError(WebSocketError::Kind::network, *refusal);
    }
    // The close handshake gets the full time again.
    limits.handshake_timeout = options.requestTimeout;
    ws.set_option(limits);
}

template <class Stream> asio::awaitable<std::optional<Message>> StreamImpl<Stream>::read() {
    // The cap is enforced here rather than by Beast: over TLS, Beast's own too-big failure reaches the
    // caller as whatever error the TLS shutdown that follows it gives.
    const std::size_t cap = options.maxMessageSize;
    DropOnCancel onCancel(co_await asio::this_coro::cancellation_state, *this);
    beast::flat_buffer buffer;
    try {
        do {
            const std::size_t room = buffer.size() > cap ? 0 : cap - buffer.size();
            const std::size_t chunk = std::min<std::size_t>(room == SIZE_MAX ? room : room + 1, 64 * 1024);
            co_await ws.async_read_some(buffer, chunk, onCancel.step());
            if (buffer.size() > cap) {
                drop();
                throw WebSocketError(WebSocketError::Kind::messageTooBig,
                                     "a message exceeded the limit of " + std::to_string(cap) + " bytes");
            }
        } while (!ws.is_message_done());
    } catch (const boost::system::system_error& error) {
        // Once the server's close frame is in, the connection is closed whatever happens to the teardown after
        // it: a server that holds the connection open (cut by the time-out) or drops it without TLS's
        // close_notify has closed all the same.
        if (error.code() == websocket::error::closed || closeFrameReceived) {
            teardownTimer.cancel();
            std::lock_guard lock(mutex);
            peerClose = CloseReason{static_cast<std::uint16_t>(ws.reason().code),
                                    std::string(ws.reason().reason.data(), ws.reason().reason.size())};
            co_return std::nullopt;
        }
        onCancel.throwIfCancelled();
        if (isCancellation(error.code())) {
            drop(); // ended under the read: let the server know at once
        }
        throwTransportError(error);
    }
    Message message;
    message.kind = ws.got_text() ? MessageKind::text : MessageKind::binary;
    auto bytes = buffer.data();
    const auto* begin = static_cast<const std::uint8_t*>(bytes.data());
    message.data.assign(begin, begin + bytes.size());
    co_return message;
}

template <class Stream> asio::awaitable<void> StreamImpl<Stream>::write(bool text, std::vector<std::uint8_t> bytes) {
    DropOnCancel onCancel(co_await asio::this_coro::cancellation_state, *this);
    ws.text(text);
    try {
        co_await ws.async_write(asio::buffer(bytes), onCancel.step());
    } catch (const boost::system::system_error& error) {
        onCancel.throwIfCancelled();
        if (isCancellation(error.code())) {
            drop(); // ended under the write, perhaps half way through a frame
        }
        throwTransportError(error);
    }
}

template <class Stream>
asio::awaitable<void> StreamImpl<Stream>::closeHandshake(std::uint16_t code, std::string reason) {
    if (!ws.is_open()) {
        drop();
        co_return;
    }
    DropOnCancel onCancel(co_await asio::this_coro::cancellation_state, *this);
    try {
        websocket::close_reason frame;
        frame.code = code;
        // A close frame carries at most 123 bytes of reason.
        frame.reason = reason.substr(0, frame.reason.max_size());
        co_await ws.async_close(frame, onCancel.step());
    } catch (const boost::system::system_error& error) {
        drop();
        onCancel.throwIfCancelled();
        if (error.code() == beast::error::timeout) {
            throwTransportError(error);
        }
        // The connection ending under our close frame, whatever ended it, is what a close is for.
    }
}

} // namespace platform::ws::detail
