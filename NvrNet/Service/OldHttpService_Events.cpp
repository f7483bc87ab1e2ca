// The recorder's live event feed: the event web socket when the recorder offers one, else polling of the event
// route. Each feed is a task of its own on the service; the end of its stream on the reading side cancels it.

#include "NvrNet/Service/OldHttpService.hpp"

#include "NvrAPI/ErrorBase.hpp"
#include "NvrAPI/GlobalID.hpp"
#include "NvrAPI/NVRSystem.hpp"
#include "NvrLog/Redaction.hpp"
#include "NvrNet/Video/WsEventFrame.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/UrlParsing.hpp"
#include "Platform/WebSocket/WebSocketClient.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <span>

namespace nvr {

namespace http = platform::http;
namespace ws = platform::ws;
using namespace std::chrono_literals;

namespace {

using EventStream = platform::AsyncThrowingStream<Event>;
using EventContinuation = EventStream::Continuation;
using Duration = TestClock::Duration;

constexpr Duration firstDelay = 500ms; // also the step by which a retry delay grows
constexpr Duration delayCap = 30s;
constexpr Duration pollInterval = 500ms;
constexpr std::int64_t firstPage = -20;

// Read without awaiting anything else: in a cancelled task every other co_await throws.
bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (const http::HttpError& error) {
        return error.kind() == http::HttpError::Kind::cancelled;
    } catch (const ws::WebSocketError& error) {
        return error.kind() == ws::WebSocketError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// accessDenied and operationNotAllowed end a feed; everything else is retried.
bool endsFeed(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const NVRError& error) {
        return error.kind() == NVRError::Kind::accessDenied || error.kind() == NVRError::Kind::operationNotAllowed;
    } catch (...) {
        return false;
    }
}

// "0.5 seconds", "1.0 seconds", "30.0 seconds".
std::string durationText(Duration duration) {
    return platform::formatDouble(std::chrono::duration<double>(duration).count()) + " seconds";
}

Duration grown(Duration delay) {
    return std::min(delay + firstDelay, delayCap);
}

std::vector<EventResponseDTO> eventListFromJson(const boost::json::value& json) {
    return OldHttpService::arrayFromJson(json, eventResponseDTOFromJson);
}

// After a failed attempt: ends the feed for a cancelled reader or a refusal (false), otherwise logs the failure
// with the wait that follows and waits `delay` on the service's clock (true when the loop goes on).
asio::awaitable<bool> waitBeforeRetry(OldHttpService& service, const EventContinuation& continuation,
                                      std::exception_ptr failure, Duration delay, std::string_view announcement,
                                      std::string_view function) {
    if (isCancelled(co_await asio::this_coro::cancellation_state) || isCancellation(failure)) {
        continuation.finish();
        co_return false;
    }
    if (endsFeed(failure)) {
        continuation.finish(failure);
        co_return false;
    }
    service.log().w("[" + maskedForLogging(service.baseURL()) + "] " + std::string(announcement) + durationText(delay) +
                        ": " + debugDescribeError(failure),
                    __FILE__, function, __LINE__);
    co_await service.clock()->sleep(delay);
    if (isCancelled(co_await asio::this_coro::cancellation_state)) {
        continuation.finish();
        co_return false;
    }
    co_return true;
}

// Starts `loop` as the stream's producer task; the stream's end cancels the task.
template <class Loop> EventStream startProducer(OldHttpService& service, Loop loop) {
    auto [stream, continuation] = EventStream::makeStream(platform::BufferingPolicy::unbounded());
    auto task = std::make_shared<platform::TaskHandle>(service.startTask(loop(service, continuation)));
    continuation.setOnTermination([task](platform::StreamTermination) { task->cancel(); });
    return std::move(stream);
}

asio::awaitable<void> pollEvents(OldHttpService& service, EventContinuation continuation) {
    const InternetDateFormatter decoder;
    try {
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            continuation.finish();
            co_return;
        }
        bool first = true;
        std::int32_t lastId = 0;
        Duration delay = firstDelay;
        for (;;) {
            // In 64 bits: the event after 2147483647 is 2147483648, not a wrapped negative page.
            const std::int64_t page = first ? firstPage : std::int64_t{lastId} + 1;
            const auto url = service.makeURL("events/{}", {std::to_string(page)}, {{"overlay", "1"}});
            std::exception_ptr failure;
            try {
                auto records = co_await service.jsonClient().fetch<std::vector<EventResponseDTO>>(
                    service.jsonClient().makeRequest(url, http::Method::get), eventListFromJson);
                for (const auto& record : records) {
                    auto event = record.toDomain(service.nvrId(), decoder);
                    if (!event) {
                        continue;
                    }
                    const auto id = event->id();
                    continuation.yield(std::move(*event));
                    first = false;
                    lastId = GlobalID::remoteId(id);
                }
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                co_await service.clock()->sleep(pollInterval);
                if (isCancelled(co_await asio::this_coro::cancellation_state)) {
                    continuation.finish();
                    co_return;
                }
                delay = firstDelay;
                continue;
            }
            if (!co_await waitBeforeRetry(service, continuation, failure, delay, "events poll failed, retrying in ",
                                          "eventsViaPolling()")) {
                co_return;
            }
            delay = grown(delay);
        }
    } catch (...) {
        // Only a cancelled task gets here (an await refused because of the cancellation): the reader has gone.
        continuation.finish();
    }
}

asio::awaitable<void> followEventSocket(OldHttpService& service, EventContinuation continuation) {
    const InternetDateFormatter decoder;
    try {
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            continuation.finish();
            co_return;
        }
        Duration backoff = firstDelay;
        for (;;) {
            std::exception_ptr failure;
            try {
                co_await service.runWebSocketEventSession(continuation, decoder);
                continuation.finish();
                co_return;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!co_await waitBeforeRetry(service, continuation, failure, backoff,
                                          "WS events session ended, reconnecting in ", "eventsViaWebSocket()")) {
                co_return;
            }
            // Never reset within a feed: a socket that ran long and then broke waits what earlier failures reached.
            backoff = grown(backoff);
        }
    } catch (...) {
        continuation.finish();
    }
}

asio::awaitable<void> closeQuietly(std::shared_ptr<ws::WebSocketClient> socket) {
    try {
        co_await socket->close(ws::closeCode::goingAway);
    } catch (...) {
        // The connection is released either way.
    }
}

// The next message, with the task's cancellation kept away from the receive itself: cancelling a pending
// receive would drop the connection without a close frame. Instead the cancellation starts close(1001) beside
// the receive, and the server's answer to it ends the receive. `closing` is touched on the task's strand only.
asio::awaitable<std::optional<ws::Message>> receiveOrClose(std::shared_ptr<ws::WebSocketClient> socket,
                                                           std::shared_ptr<bool> closing) {
    auto executor = co_await asio::this_coro::executor;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&,
                                            void(std::exception_ptr, std::optional<ws::Message>)>(
        [socket, closing, executor](auto handler) {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign([socket, closing, executor](asio::cancellation_type) {
                    if (!*closing) {
                        *closing = true;
                        asio::co_spawn(executor, closeQuietly(socket), asio::detached);
                    }
                });
            }
            auto handlerExecutor = asio::get_associated_executor(handler, executor);
            asio::co_spawn(executor, socket->next(),
                           asio::bind_executor(handlerExecutor, [handler = std::move(handler),
                                                                 slot](std::exception_ptr error,
                                                                       std::optional<ws::Message> message) mutable {
                               if (slot.is_connected()) {
                                   slot.clear();
                               }
                               std::move(handler)(std::move(error), std::move(message));
                           }));
        },
        asio::use_awaitable);
}

} // namespace

asio::awaitable<platform::AsyncThrowingStream<Event>> OldHttpService::events() {
    return onService([this]() -> asio::awaitable<EventStream> {
        if (!hasFetchedSystemInfo()) {
            std::exception_ptr failure;
            try {
                co_await fetchSystemInfo();
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                log_.w("[" + maskedForLogging(baseURL_) +
                           "] events: system-info fetch failed, defaulting to eventsAPISupported=" +
                           (eventsAPISupported() ? "true" : "false") + ": " + debugDescribeError(failure),
                       __FILE__, "events()", __LINE__);
            }
        }
        co_return eventsAPISupported() ? eventsViaWebSocket() : eventsViaPolling();
    });
}

platform::AsyncThrowingStream<Event> OldHttpService::eventsViaPolling() {
    return startProducer(*this, pollEvents);
}

platform::AsyncThrowingStream<Event> OldHttpService::eventsViaWebSocket() {
    return startProducer(*this, followEventSocket);
}

std::optional<std::string> OldHttpService::webSocketEventsURL() const {
    std::string text =
        std::string(useHTTPS_ ? "wss" : "ws") + "://" + host_ + ":" + std::to_string(port_) + "/vtnvr/ws/live";
    if (!platform::parseUrl(text)) {
        return std::nullopt;
    }
    return text;
}

asio::awaitable<void> OldHttpService::runWebSocketEventSession(EventContinuation continuation,
                                                               const InternetDateFormatter& decoder) {
    auto url = webSocketEventsURL();
    if (!url) {
        throw NVRError::invalidURL(baseURL_);
    }
    ws::ConnectOptions options;
    options.requestTimeout = eventSocketRequestTimeout;
    if (auto authorization = jsonClient_.makeRequest(baseURL_, http::Method::get).headers.first("Authorization")) {
        options.headers.emplace_back("Authorization", *authorization);
    }
    // The service's own trust: the pin, else the system roots with the host name (any certificate only toward
    // this computer), so the credentials above reach no server that merely answers on the address.
    options.trust = tlsConfig_;
    std::shared_ptr<ws::WebSocketClient> socket = co_await ws::WebSocketClient::connect(*url, std::move(options));
    auto closing = std::make_shared<bool>(false);

    for (;;) {
        if (isCancelled(co_await asio::this_coro::cancellation_state)) {
            if (!*closing) {
                *closing = true;
                co_await asio::this_coro::throw_if_cancelled(false);
                co_await closeQuietly(socket);
                co_await asio::this_coro::throw_if_cancelled(true);
            }
            co_return;
        }
        std::optional<ws::Message> message;
        std::exception_ptr failure;
        try {
            message = co_await receiveOrClose(socket, closing);
        } catch (...) {
            failure = std::current_exception();
        }
        if (*closing) {
            // Our own close ended the receive (or the connection broke under it): the reader has gone.
            co_return;
        }
        if (failure) {
            *closing = true;
            co_await closeQuietly(socket);
            std::rethrow_exception(failure);
        }
        if (!message) {
            const auto reason = socket->closeReason();
            throw ws::WebSocketError(ws::WebSocketError::Kind::notConnected,
                                     "the server closed the connection with code " +
                                         std::to_string(reason ? reason->code : 0));
        }
        if (message->kind != ws::MessageKind::binary) {
            continue;
        }
        const std::span<const std::uint8_t> bytes(message->data);
        const auto header = parseWsFrameHeader(bytes);
        if (!header || header->type != WsMessageType::event) {
            continue;
        }
        if (bytes.size() < static_cast<std::uint64_t>(wsFrameHeaderSize) + header->payloadLength) {
            log_.w("WS EVENT frame payloadLength " + std::to_string(header->payloadLength) + " exceeds " +
                       std::to_string(bytes.size()) + "-byte buffer",
                   __FILE__, "runWebSocketEventSession(continuation:decoder:)", __LINE__);
            continue;
        }
        if (auto event =
                decodeWsEventPayload(bytes.subspan(wsFrameHeaderSize, header->payloadLength), nvrId_, decoder)) {
            continuation.yield(std::move(*event));
        }
    }
}

} // namespace nvr
