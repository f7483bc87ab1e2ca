// The HTTP/1.1 client. Everything that touches one exchange's connection runs on that exchange's strand:
// callers hop there with awaitOn for each step, and time-outs, deadlines and shutdown close the socket from
// there, so a pending read or write fails at once and the recorded reason says why.

#include "Platform/Http/Client.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/ResponseParser.hpp"
#include "Platform/Http/Url.hpp"
#include "Platform/Tls/TlsClient.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <array>
#include <deque>
#include <limits>
#include <map>
#include <mutex>

namespace platform::http::detail {

// A completion handler that tells Asio it continues the operation running now. A read or write that
// finishes at once (TLS output accepted by the socket, input already waiting) is then queued to the
// thread that started it instead of waking another thread of the loop for it, which on a multi-threaded
// loop costs a thread hand-off per request.
template <class Handler> struct ContinuationHandler {
    Handler handler;

    template <class... Args> void operator()(Args&&... args) { std::move(handler)(std::forward<Args>(args)...); }

    friend bool asio_handler_is_continuation(ContinuationHandler*) { return true; }
};

template <class Token> struct Continuation { Token token; };

// as_tuple(use_awaitable), completed as a continuation.
inline constexpr Continuation<asio::as_tuple_t<asio::use_awaitable_t<>>> continuation{
    asio::as_tuple(asio::use_awaitable)};

} // namespace platform::http::detail

namespace boost::asio {

template <template <typename, typename> class Associator, typename Handler, typename DefaultCandidate>
struct associator<Associator, platform::http::detail::ContinuationHandler<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
    static typename Associator<Handler, DefaultCandidate>::type
    get(const platform::http::detail::ContinuationHandler<Handler>& h) noexcept {
        return Associator<Handler, DefaultCandidate>::get(h.handler);
    }
    static auto get(const platform::http::detail::ContinuationHandler<Handler>& h, const DefaultCandidate& c) noexcept
        -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
        return Associator<Handler, DefaultCandidate>::get(h.handler, c);
    }
};

template <typename Token, typename... Signatures>
struct async_result<platform::http::detail::Continuation<Token>, Signatures...> : async_result<Token, Signatures...> {
    template <typename Initiation> struct InitWrapper {
        Initiation initiation;

        template <typename Handler, typename... Args> void operator()(Handler&& handler, Args&&... args) {
            std::move(initiation)(
                platform::http::detail::ContinuationHandler<std::decay_t<Handler>>{std::forward<Handler>(handler)},
                std::forward<Args>(args)...);
        }
    };

    template <typename Initiation, typename RawToken, typename... Args>
    static auto initiate(Initiation&& initiation, RawToken&& token, Args&&... args) {
        return async_result<Token, Signatures...>::initiate(
            InitWrapper<std::decay_t<Initiation>>{std::forward<Initiation>(initiation)},
            std::forward<RawToken>(token).token, std::forward<Args>(args)...);
    }
};

} // namespace boost::asio

namespace platform::http {

namespace {

using tcp = asio::ip::tcp;
using SteadyClock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// Room for about sixteen TLS records per read.
constexpr std::size_t readBufferSize = 256 * 1024;
// Another TLS record is read into the buffer only while this much room is left.
constexpr std::size_t minimumRecordRoom = 16 * 1024;
// Request bodies up to this size are copied behind the head and written with it.
constexpr std::size_t coalescedBodyLimit = 64 * 1024;

void validateHeaders(const Headers& headers) {
    for (const auto& [name, value] : headers) {
        if (auto problem = headerFieldProblem(name, value)) {
            throw HttpError(HttpError::Kind::invalidRequest, *problem);
        }
    }
}

bool isIdempotent(Method method) {
    return method != Method::post && method != Method::patch;
}

// A peer that went away between two requests on a kept-alive connection.
bool isDisconnect(const boost::system::error_code& ec) {
    return ec == asio::error::eof || ec == asio::ssl::error::stream_truncated || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe;
}

// Any failure of the TLS layer itself: a damaged or forged record, an alert. A close without close_notify is no
// such failure: many servers, recorders among them, end every connection so, and it says nothing about the
// certificate or the records read before it. It is read as the end of the connection, as a plain FIN is.
bool isTlsError(const boost::system::error_code& ec) {
    if (ec == asio::ssl::error::stream_truncated) {
        return false;
    }
    return ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category();
}

} // namespace

std::string_view methodName(Method method) {
    switch (method) {
    case Method::get:
        return "GET";
    case Method::head:
        return "HEAD";
    case Method::post:
        return "POST";
    case Method::put:
        return "PUT";
    case Method::delete_:
        return "DELETE";
    case Method::patch:
        return "PATCH";
    case Method::options:
        return "OPTIONS";
    }
    return "GET";
}

namespace detail {

struct Connection {
    Connection(const asio::any_io_executor& executor, asio::ssl::context* context) {
        if (context) {
            tlsStream.emplace(executor, *context);
        } else {
            plainSocket.emplace(executor);
        }
    }
    ~Connection() { close(); }

    tcp::socket& lowest() { return tlsStream ? tlsStream->next_layer() : *plainSocket; }
    // An idle connection is fit for another request only while nothing has arrived on it: bytes would be
    // taken as the next response (a late 408, a body longer than announced) and an end of stream means the
    // server has closed it.
    bool isQuiet() {
        if (!lowest().is_open() || (tlsStream && SSL_has_pending(tlsStream->native_handle()) == 1)) {
            return false;
        }
        pollfd check{lowest().native_handle(), POLLIN, 0};
        return ::poll(&check, 1, 0) == 0;
    }
    void close() {
        boost::system::error_code ignored;
        lowest().close(ignored);
    }

    std::optional<asio::ssl::stream<tcp::socket>> tlsStream;
    std::optional<tcp::socket> plainSocket;
    std::string key;
    SteadyClock::time_point idleSince;
    // Lives with the connection so that a request on a kept-alive connection neither allocates nor clears it.
    std::unique_ptr<std::uint8_t[]> readBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(readBufferSize);
};

class ClientCore : public std::enable_shared_from_this<ClientCore> {
public:
    ClientCore(ClientConfiguration configuration, asio::any_io_executor executor)
        : config(std::move(configuration)), executor(std::move(executor)) {}

    asio::ssl::context& sslContext() {
        std::lock_guard lock(mutex);
        if (!context) {
            context = std::make_unique<asio::ssl::context>(tls::makeClientContext());
        }
        return *context;
    }

    // Registers an exchange for shutdown; fails once the client is shut down.
    void registerExchange(const std::shared_ptr<Exchange>& exchange) {
        std::lock_guard lock(mutex);
        if (shutDown) {
            throw HttpError(HttpError::Kind::clientShutDown);
        }
        std::erase_if(active, [](const std::weak_ptr<Exchange>& weak) { return weak.expired(); });
        active.push_back(exchange);
    }

    std::unique_ptr<Connection> takeIdle(const std::string& key) {
        std::lock_guard lock(mutex);
        auto it = idle.find(key);
        if (it == idle.end()) {
            return nullptr;
        }
        auto now = SteadyClock::now();
        while (!it->second.empty()) {
            auto connection = std::move(it->second.back());
            it->second.pop_back();
            if (now - connection->idleSince <= config.idleConnectionTimeout && connection->isQuiet()) {
                return connection;
            }
        }
        return nullptr;
    }

    void giveBack(std::unique_ptr<Connection> connection) {
        std::lock_guard lock(mutex);
        if (shutDown) {
            return;
        }
        auto& list = idle[connection->key];
        if (list.size() >= config.poolSizePerOrigin) {
            return;
        }
        connection->idleSince = SteadyClock::now();
        list.push_back(std::move(connection));
    }

    bool isShutDown() {
        std::lock_guard lock(mutex);
        return shutDown;
    }

    void shutdownNow();

    ClientConfiguration config;
    asio::any_io_executor executor;
    std::mutex mutex;
    bool shutDown = false;
    std::unique_ptr<asio::ssl::context> context;
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> idle;
    std::vector<std::weak_ptr<Exchange>> active;
};

class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(std::shared_ptr<ClientCore> core, Request request, Url url)
        : core(std::move(core)), strand(asio::make_strand(this->core->executor)), request(std::move(request)),
          url(std::move(url)), deadlineTimer(strand), operationTimer(strand) {}

    // --- the steps, each run on `strand` ---

    static asio::awaitable<void> start(std::shared_ptr<Exchange> self) {
        self->cancellation = co_await asio::this_coro::cancellation_state;
        // Cancellation is handled here, so that it always ends as HttpError(cancelled) and closes the socket.
        co_await asio::this_coro::throw_if_cancelled(false);
        self->core->registerExchange(self);
        if (self->request.timeout) {
            self->armDeadline(*self->request.timeout);
        }
        for (int attempt = 0;; ++attempt) {
            // The one retry goes out on a new connection: another pooled one may have died the same way.
            bool reused = attempt == 0 && self->takePooled();
            if (!reused) {
                co_await self->connect();
            }
            auto ec = co_await self->sendAndReadHead();
            if (!ec) {
                break;
            }
            // A kept-alive connection the server closed meanwhile: one more try on a new connection.
            if (reused && self->bytesReceived == 0 && isDisconnect(ec) && !self->abortReason &&
                isIdempotent(self->request.method)) {
                self->connection.reset();
                continue;
            }
            self->raiseAfterRead(ec);
        }
        // A response that arrived whole frees its connection at once, read or not.
        self->releaseConnectionIfDone();
        if (self->parser->messageComplete() && !self->connection && !self->abortReason) {
            // Nothing can break this exchange any more, so its body is read off the strand (see Response).
            self->deadlineTimer.cancel();
            self->completeAtHead = true;
        }
    }

    static asio::awaitable<std::optional<Bytes>> nextChunk(std::shared_ptr<Exchange> self) {
        self->cancellation = co_await asio::this_coro::cancellation_state;
        // Cancellation is handled here, so that it always ends as HttpError(cancelled) and closes the socket.
        co_await asio::this_coro::throw_if_cancelled(false);
        co_return co_await self->readChunk();
    }

    static asio::awaitable<Bytes> collect(std::shared_ptr<Exchange> self, std::size_t maxBytes) {
        self->cancellation = co_await asio::this_coro::cancellation_state;
        // Cancellation is handled here, so that it always ends as HttpError(cancelled) and closes the socket.
        co_await asio::this_coro::throw_if_cancelled(false);
        self->guard([&] { self->parser->limitBody(maxBytes); });
        Bytes body = self->bodyBufferFor(maxBytes);
        while (auto chunk = co_await self->readChunk()) {
            append(body, std::move(*chunk));
        }
        co_return body;
    }

    static asio::awaitable<Bytes> collectErrorBody(std::shared_ptr<Exchange> self, std::size_t maxBytes) {
        self->cancellation = co_await asio::this_coro::cancellation_state;
        // Cancellation is handled here, so that it always ends as HttpError(cancelled) and closes the socket.
        co_await asio::this_coro::throw_if_cancelled(false);
        Bytes body;
        try {
            while (body.size() < maxBytes) {
                auto chunk = co_await self->readChunk();
                if (!chunk) {
                    break;
                }
                appendUpTo(body, *chunk, maxBytes);
            }
        } catch (const HttpError& error) {
            if (error.kind() == HttpError::Kind::cancelled) {
                throw;
            }
        }
        co_return body;
    }

    // --- the same for a response that arrived whole with its head: run by the caller, off the strand ---

    std::optional<Bytes> nextBufferedChunk() {
        std::lock_guard lock(bufferedMutex);
        return bufferedChunk();
    }

    Bytes collectBuffered(std::size_t maxBytes) {
        std::lock_guard lock(bufferedMutex);
        guard([&] { parser->limitBody(maxBytes); });
        Bytes body = bodyBufferFor(maxBytes);
        while (auto chunk = bufferedChunk()) {
            append(body, std::move(*chunk));
        }
        return body;
    }

    Bytes collectBufferedErrorBody(std::size_t maxBytes) {
        std::lock_guard lock(bufferedMutex);
        Bytes body;
        try {
            while (body.size() < maxBytes) {
                auto chunk = bufferedChunk();
                if (!chunk) {
                    break;
                }
                appendUpTo(body, *chunk, maxBytes);
            }
        } catch (const HttpError&) {
        }
        return body;
    }

    // Called on the strand by time-outs and shutdown: records why and breaks the connection.
    void abort(HttpError::Kind reason, std::string details = {}) {
        // Nothing left to break once the whole message is in hand. `completeAtHead` first: once it is set,
        // the other fields belong to whoever reads the body.
        if (completeAtHead || bodyDone || finalError || (parser && parser->messageComplete() && !connection)) {
            return;
        }
        if (!abortReason) {
            abortReason = reason;
            abortDetails = std::move(details);
        }
        if (resolver) {
            resolver->cancel();
        }
        if (connection) {
            connection->close();
        }
    }

    std::shared_ptr<ClientCore> core;
    asio::strand<asio::any_io_executor> strand;
    Request request;
    Url url;

    // The response as it is read; its head is fixed once start() has returned.
    std::optional<ResponseParser> parser;
    // Set on the strand before start() returns: the whole response was read with the head and the connection
    // went back to the pool.
    bool completeAtHead = false;

private:
    bool takePooled() {
        connection = core->takeIdle(url.origin());
        return connection != nullptr;
    }

    asio::awaitable<void> connect() {
        const auto& config = core->config;
        if (config.connectTimeout) {
            armOperation(HttpError::Kind::connectTimeout, *config.connectTimeout);
        }
        std::string address = url.host;
        for (const auto& [name, literal] : config.addressOverrides) {
            if (Headers::namesEqual(name, url.host)) {
                address = literal;
            }
        }
        std::vector<tcp::endpoint> endpoints;
        boost::system::error_code ec;
        checkCancelled();
        auto literal = asio::ip::make_address(address, ec);
        if (!ec) {
            endpoints.emplace_back(literal, url.port);
        } else {
            resolver.emplace(strand);
            auto [resolveError, results] = co_await resolver->async_resolve(address, std::to_string(url.port),
                                                                            asio::as_tuple(asio::use_awaitable));
            resolver.reset();
            if (resolveError) {
                disarmOperation();
                raise(resolveError, HttpError::Kind::network);
            }
            for (const auto& entry : results) {
                endpoints.push_back(entry.endpoint());
            }
        }
        connection = std::make_unique<Connection>(core->executor, url.https ? &core->sslContext() : nullptr);
        connection->key = url.origin();
        boost::system::error_code connectError = asio::error::host_not_found;
        for (const auto& endpoint : endpoints) {
            if (abortReason) {
                break;
            }
            connection->close();
            checkCancelled();
            auto [attemptError] =
                co_await connection->lowest().async_connect(endpoint, asio::as_tuple(asio::use_awaitable));
            connectError = attemptError;
            if (!connectError || abortReason || isCancelled()) {
                break;
            }
        }
        if (connectError || abortReason) {
            disarmOperation();
            raise(connectError ? connectError : asio::error::operation_aborted, HttpError::Kind::network);
        }
        connection->lowest().set_option(tcp::no_delay(true), ec);
        if (url.https) {
            tls::TrustPolicy policy = config.tls ? *config.tls : tls::TrustPolicy::forUnpinnedHost(url.host);
            std::shared_ptr<tls::VerifyReport> report;
            try {
                report = tls::prepareConnection(connection->tlsStream->native_handle(), policy, url.host);
            } catch (const std::exception& error) {
                disarmOperation();
                connection.reset();
                failWith(HttpError(HttpError::Kind::tlsHandshakeFailed, error.what()));
            }
            checkCancelled();
            auto [handshakeError] = co_await connection->tlsStream->async_handshake(
                asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
            disarmOperation();
            if (handshakeError) {
                if (abortReason || isCancelled()) {
                    raise(handshakeError, HttpError::Kind::network);
                }
                std::string why = report->failure();
                connection.reset();
                failWith(HttpError(HttpError::Kind::tlsHandshakeFailed, why.empty() ? handshakeError.message() : why));
            }
        }
        disarmOperation();
    }

    std::string serializeHead() const {
        std::string head;
        head.reserve(256);
        head += methodName(request.method);
        head += ' ';
        head += url.target;
        head += " HTTP/1.1\r\n";
        if (!request.headers.contains("Host")) {
            head += "Host: " + url.hostHeader() + "\r\n";
        }
        for (const auto& [name, value] : request.headers) {
            // The framing is always ours: it must match the body we send.
            if (Headers::namesEqual(name, "Content-Length") || Headers::namesEqual(name, "Transfer-Encoding")) {
                continue;
            }
            head += name + ": " + value + "\r\n";
        }
        if (request.body) {
            head += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
        } else if (request.method == Method::post || request.method == Method::put || request.method == Method::patch) {
            head += "Content-Length: 0\r\n";
        }
        head += "\r\n";
        return head;
    }

    // Writes the request and reads up to the end of the response head. Returns the transport error that
    // ended it, if any; definite failures (limits, protocol errors) are thrown.
    asio::awaitable<boost::system::error_code> sendAndReadHead() {
        ResponseParserOptions options;
        options.headRequest = request.method == Method::head;
        options.decompression = core->config.decompression;
        parser.emplace(options);
        bytesReceived = 0;
        std::string head = serializeHead();
        std::array<asio::const_buffer, 2> buffers{};
        if (request.body && !request.body->empty()) {
            // TLS writes one buffer per record: a small body goes out with its head in one record and one
            // send instead of two, and the server sees the whole request at once.
            if (request.body->size() <= coalescedBodyLimit) {
                head.append(reinterpret_cast<const char*>(request.body->data()), request.body->size());
            } else {
                buffers[1] = asio::buffer(*request.body);
            }
        }
        buffers[0] = asio::buffer(head);
        checkCancelled();
        if (core->config.writeTimeout) {
            armOperation(HttpError::Kind::writeTimeout, *core->config.writeTimeout);
        }
        boost::system::error_code ec;
        if (connection->tlsStream) {
            std::tie(ec, std::ignore) = co_await asio::async_write(*connection->tlsStream, buffers, continuation);
        } else {
            std::tie(ec, std::ignore) = co_await asio::async_write(*connection->plainSocket, buffers, continuation);
        }
        disarmOperation();
        if (ec) {
            co_return ec;
        }
        while (!parser->headComplete()) {
            if (parser->failure()) {
                connection.reset();
                failWith(*parser->failure());
            }
            auto readError = co_await readMore();
            if (readError) {
                co_return readError;
            }
        }
        co_return boost::system::error_code();
    }

    // Reads once from the connection (several TLS records when they are at hand) and feeds the parser.
    // Returns the transport error, if any; at the end of the stream, a body delimited by the close
    // completes instead.
    asio::awaitable<boost::system::error_code> readMore() {
        if (!connection) {
            co_return asio::error::operation_aborted;
        }
        checkCancelled();
        if (core->config.readTimeout) {
            armOperation(HttpError::Kind::readTimeout, *core->config.readTimeout);
        }
        std::uint8_t* data = connection->readBuffer.get();
        const std::size_t size = readBufferSize;
        boost::system::error_code ec;
        std::size_t count = 0;
        auto buffer = asio::buffer(data, size);
        if (connection->tlsStream) {
            std::tie(ec, count) = co_await connection->tlsStream->async_read_some(buffer, continuation);
            if (!ec && !abortReason) {
                count += readPendingRecords(data + count, size - count, ec);
            }
        } else {
            std::tie(ec, count) = co_await connection->plainSocket->async_read_some(buffer, continuation);
        }
        disarmOperation();
        if (count > 0 && !abortReason) {
            bytesReceived += count;
            // The pieces are copied out of the connection's buffer while it is still in the cache; reading into
            // a new vector each time instead costs as much in clearing it.
            parser->push(std::span<const std::uint8_t>(data, count));
        }
        if (ec && !abortReason) {
            if (parser->messageComplete()) {
                // A message whose end was known is whole, whatever the close after it looks like (RFC 9112,
                // 9.8): a FIN without close_notify, or one read together with the last bytes. Only the
                // connection is done.
                connection.reset();
                co_return boost::system::error_code();
            }
            // A body without a length ends with the connection, over TLS with or without close_notify (see
            // isTlsError).
            if ((ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) &&
                parser->bodyEndsWithConnection() && parser->finish()) {
                co_return boost::system::error_code();
            }
        }
        co_return ec;
    }

    // TLS hands out one record per read: take the records that have already arrived as well, so that one
    // wake-up yields as much as a plain socket's read would. The socket is non-blocking, so this stops as soon
    // as the next record has not fully arrived. A failure is returned with the bytes read before it.
    std::size_t readPendingRecords(std::uint8_t* data, std::size_t room, boost::system::error_code& ec) {
        auto& stream = *connection->tlsStream;
        boost::system::error_code ignored;
        stream.next_layer().non_blocking(true, ignored);
        std::size_t count = 0;
        while (room - count >= minimumRecordRoom) {
            boost::system::error_code readError;
            std::size_t read = stream.read_some(asio::buffer(data + count, room - count), readError);
            count += read;
            if (readError) {
                if (readError != asio::error::would_block && readError != asio::error::try_again) {
                    ec = readError;
                }
                break;
            }
        }
        return count;
    }

    asio::awaitable<std::optional<Bytes>> readChunk() {
        for (;;) {
            bool needsRead = false;
            auto chunk = takeBuffered(needsRead);
            if (!needsRead) {
                co_return chunk;
            }
            auto ec = co_await readMore();
            if (ec) {
                raiseAfterRead(ec);
            }
        }
    }

    // The next piece of the body from what has been read, or nullopt at its end; nullopt with `needsRead`
    // set when the socket must be read first.
    std::optional<Bytes> takeBuffered(bool& needsRead) {
        needsRead = false;
        if (finalError) {
            std::rethrow_exception(finalError);
        }
        if (bodyDone) {
            return std::nullopt;
        }
        if (abortReason) {
            raise(asio::error::operation_aborted, HttpError::Kind::network);
        }
        std::optional<Bytes> piece;
        guard([&] { piece = parser->takeBody(); });
        if (piece) {
            return piece;
        }
        if (parser->bodyEnded()) {
            finishBody();
            return std::nullopt;
        }
        needsRead = true;
        return std::nullopt;
    }

    // For a complete message, which never needs the socket.
    std::optional<Bytes> bufferedChunk() {
        bool needsRead = false;
        return takeBuffered(needsRead);
    }

    // Runs a step of the parser; a fault it reports ends the exchange and its connection.
    template <class Step> void guard(Step&& step) {
        try {
            step();
        } catch (const HttpError& error) {
            connection.reset();
            failWith(error);
        }
    }

    // Room for the announced length, so that a large body is copied once instead of at every doubling of its
    // buffer. Nothing is set aside for a length over the limit: that body fails before it is read.
    Bytes bodyBufferFor(std::size_t maxBytes) const {
        Bytes body;
        if (auto announced = parser->contentLength(); announced && *announced <= maxBytes) {
            body.reserve(static_cast<std::size_t>(*announced));
        }
        return body;
    }

    static void append(Bytes& body, Bytes chunk) {
        if (body.empty() && body.capacity() <= chunk.size()) {
            body = std::move(chunk);
        } else {
            body.insert(body.end(), chunk.begin(), chunk.end());
        }
    }

    static void appendUpTo(Bytes& body, const Bytes& chunk, std::size_t maxBytes) {
        std::size_t take = std::min(chunk.size(), maxBytes - body.size());
        body.insert(body.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(take));
    }

    // Returns the connection to the pool once the response has been read off it, if it can carry another.
    void releaseConnectionIfDone() {
        if (connection && parser->messageComplete() && parser->keepAlive() && !parser->hasExtraBytes() &&
            !parser->failure() && !abortReason) {
            core->giveBack(std::move(connection));
        }
    }

    void finishBody() {
        bodyDone = true;
        deadlineTimer.cancel();
        releaseConnectionIfDone();
        connection.reset();
    }

    // --- failures ---

    bool isCancelled() const { return cancellation.cancelled() != asio::cancellation_type::none; }

    // Before each wait: a cancellation that arrived between two operations reached neither of them.
    void checkCancelled() {
        if (isCancelled()) {
            raise(asio::error::operation_aborted, HttpError::Kind::cancelled);
        }
    }

    [[noreturn]] void failWith(HttpError error) {
        finalError = std::make_exception_ptr(error);
        deadlineTimer.cancel();
        throw error;
    }

    [[noreturn]] void raise(const boost::system::error_code& ec, HttpError::Kind fallback) {
        connection.reset();
        if (abortReason) {
            failWith(HttpError(*abortReason, abortDetails));
        }
        if (isCancelled()) {
            // A later call may still read the error; this request is over.
            failWith(HttpError(HttpError::Kind::cancelled));
        }
        if (isTlsError(ec)) {
            failWith(HttpError(HttpError::Kind::tlsFailed, ec.message()));
        }
        if (isDisconnect(ec)) {
            failWith(HttpError(HttpError::Kind::remoteClosed, ec.message()));
        }
        if (ec == asio::error::connection_refused) {
            failWith(HttpError(HttpError::Kind::connectionRefused, url.hostHeader()));
        }
        failWith(HttpError(fallback, ec.message()));
    }

    // A fault the parser found in what was read before the transport failed is the better explanation, except
    // against a failing TLS layer, whose own error says more than the bytes it let through.
    [[noreturn]] void raiseAfterRead(const boost::system::error_code& ec) {
        if (!abortReason && !isCancelled() && !isTlsError(ec) && parser && parser->failure() &&
            parser->failure()->kind() != HttpError::Kind::remoteClosed) {
            connection.reset();
            failWith(*parser->failure());
        }
        raise(ec, HttpError::Kind::network);
    }

    // --- timers ---

    void armDeadline(std::chrono::milliseconds timeout) {
        deadlineTimer.expires_after(timeout);
        deadlineTimer.async_wait([weak = weak_from_this()](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec) {
                self->abort(HttpError::Kind::deadlineExceeded);
            }
        });
    }

    void armOperation(HttpError::Kind kind, std::chrono::milliseconds timeout) {
        std::uint64_t generation = ++timerGeneration;
        operationTimer.expires_after(timeout);
        operationTimer.async_wait([weak = weak_from_this(), kind, generation](const boost::system::error_code& ec) {
            if (auto self = weak.lock(); self && !ec && self->timerGeneration == generation) {
                self->abort(kind);
            }
        });
    }

    void disarmOperation() {
        ++timerGeneration;
        operationTimer.cancel();
    }

    asio::steady_timer deadlineTimer;
    asio::steady_timer operationTimer;
    std::uint64_t timerGeneration = 0;
    std::optional<tcp::resolver> resolver;
    std::unique_ptr<Connection> connection;
    asio::cancellation_state cancellation;

    std::optional<HttpError::Kind> abortReason;
    std::string abortDetails;
    std::exception_ptr finalError;

    bool bodyDone = false;
    std::size_t bytesReceived = 0;
    std::mutex bufferedMutex;
};

void ClientCore::shutdownNow() {
    std::vector<std::shared_ptr<Exchange>> running;
    std::map<std::string, std::vector<std::unique_ptr<Connection>>> closing;
    {
        std::lock_guard lock(mutex);
        shutDown = true;
        closing.swap(idle);
        for (auto& weak : active) {
            if (auto exchange = weak.lock()) {
                running.push_back(std::move(exchange));
            }
        }
        active.clear();
    }
    for (auto& exchange : running) {
        asio::dispatch(exchange->strand, [exchange] { exchange->abort(HttpError::Kind::clientShutDown); });
    }
}

} // namespace detail

namespace {

bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

// Ends the exchange as a cancelled step would have (a later call does not read on from where this one stopped)
// and throws the documented error.
[[noreturn]] void failHop(const std::shared_ptr<detail::Exchange>& exchange, const boost::system::error_code& ec) {
    const bool cancelled = ec == asio::error::operation_aborted;
    const auto kind = cancelled ? HttpError::Kind::cancelled : HttpError::Kind::network;
    asio::dispatch(exchange->strand, [exchange, kind] { exchange->abort(kind); });
    throw HttpError(kind, cancelled ? std::string() : ec.message());
}

// Runs one step of a public operation on the exchange's strand. Two ways a cancellation of the caller could
// escape as Asio's bare operation_aborted are closed here: it can take effect in the hop itself, before the
// step has switched throw-on-cancel off; and it can arrive as the step ends, too late to reach it, so that the
// step succeeds and the caller's next await fails instead. Both end as HttpError(cancelled). A task that was
// cancelled before it called (with throw-on-cancel switched off) is served as before.
template <class T>
asio::awaitable<T> onExchangeStrand(std::shared_ptr<detail::Exchange> exchange, asio::awaitable<T> step) {
    const bool cancelledBefore = isCancelled(co_await asio::this_coro::cancellation_state);
    std::optional<boost::system::error_code> hopError;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await platform::detail::awaitOn(exchange->strand, std::move(step));
            result.emplace(true);
        } else {
            result.emplace(co_await platform::detail::awaitOn(exchange->strand, std::move(step)));
        }
    } catch (const boost::system::system_error& error) {
        hopError = error.code();
    }
    if (hopError) {
        failHop(exchange, *hopError);
    }
    if (!cancelledBefore && isCancelled(co_await asio::this_coro::cancellation_state)) {
        failHop(exchange, asio::error::operation_aborted);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*result);
    }
}

} // namespace

// --- Response ---

Response::Response(std::shared_ptr<detail::Exchange> exchange) : exchange_(std::move(exchange)) {}

Response::~Response() = default;

int Response::status() const {
    return exchange_ ? exchange_->parser->status() : 0;
}

const Headers& Response::headers() const {
    static const Headers none;
    return exchange_ ? exchange_->parser->headers() : none;
}

std::optional<std::uint64_t> Response::contentLength() const {
    return exchange_ ? exchange_->parser->contentLength() : std::nullopt;
}

asio::awaitable<std::optional<std::vector<std::uint8_t>>> Response::nextChunk() {
    if (!exchange_) {
        co_return std::nullopt;
    }
    if (exchange_->completeAtHead) {
        co_return exchange_->nextBufferedChunk();
    }
    auto exchange = exchange_;
    co_return co_await onExchangeStrand(exchange, detail::Exchange::nextChunk(exchange));
}

asio::awaitable<std::vector<std::uint8_t>> Response::collect(std::size_t maxBytes) {
    if (!exchange_) {
        co_return std::vector<std::uint8_t>();
    }
    if (exchange_->completeAtHead) {
        co_return exchange_->collectBuffered(maxBytes);
    }
    auto exchange = exchange_;
    co_return co_await onExchangeStrand(exchange, detail::Exchange::collect(exchange, maxBytes));
}

asio::awaitable<std::vector<std::uint8_t>> Response::collectErrorBody(std::size_t maxBytes) {
    if (!exchange_) {
        co_return std::vector<std::uint8_t>();
    }
    if (exchange_->completeAtHead) {
        co_return exchange_->collectBufferedErrorBody(maxBytes);
    }
    auto exchange = exchange_;
    co_return co_await onExchangeStrand(exchange, detail::Exchange::collectErrorBody(exchange, maxBytes));
}

// --- Client ---

Client::Client(ClientConfiguration configuration) : Client(std::move(configuration), EventLoopGroup::shared()) {}

Client::Client(ClientConfiguration configuration, asio::any_io_executor executor)
    : core_(std::make_shared<detail::ClientCore>(std::move(configuration), std::move(executor))) {}

Client::Client(ClientConfiguration configuration, EventLoopGroup& group)
    : Client(std::move(configuration), group.executor()) {}

Client::~Client() {
    core_->shutdownNow();
}

asio::awaitable<Response> Client::execute(Request request) {
    auto core = core_;
    Url url = Url::parse(request.url);
    validateHeaders(request.headers);
    if (core->isShutDown()) {
        throw HttpError(HttpError::Kind::clientShutDown);
    }
    auto exchange = std::make_shared<detail::Exchange>(core, std::move(request), std::move(url));
    co_await onExchangeStrand(exchange, detail::Exchange::start(exchange));
    co_return Response(std::move(exchange));
}

asio::awaitable<void> Client::shutdown() {
    core_->shutdownNow();
    co_return;
}

void Client::shutdownNow() {
    core_->shutdownNow();
}

bool Client::isShutDown() const {
    return core_->isShutDown();
}

const ClientConfiguration& Client::configuration() const {
    return core_->config;
}

} // namespace platform::http
