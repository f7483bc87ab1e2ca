/*
 * Three loopback servers for network tests. TestHttpServer runs an asio io_context on its own
 * thread. An accept coroutine spawns serve for each connection. serve reads a request head, parses
 * it with Beast, reads a Content-Length body and records the request. It then takes a reply from
 * the queue, the handler or the default, and perform writes that reply's wire bytes in pieces,
 * applying any scripted delays, truncation, stalls or forged TLS data. The test thread reads the
 * recorded requests and counters under a mutex and waits on a condition variable.
 * ReplyAndCloseServer answers one connection at a time on blocking sockets with raw OpenSSL.
 * StallingListener accepts and never answers, or never accepts.
 */
#include "support/TestHttpServer.hpp"

#include "Platform/Async/Asio.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

using tcp = asio::ip::tcp;
namespace http = boost::beast::http;

// Compares header names case-insensitively, ASCII only. Lengths are compared first so std::equal
// never reads past b.
bool namesEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Status codes not listed still get a phrase; for example, 418 gives "HTTP/1.1 418 Status".
std::string reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Chunk-size lines are written in hex; for example, 255 gives "ff".
std::string hex(std::size_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

// A reply's wire bytes: `owned` followed by `tail`, a view of the body that big replies need not copy;
// `chunkStarts` are the offsets where chunks begin.
struct Wire {
    std::string owned;
    std::string_view tail;
    std::vector<std::size_t> chunkStarts;

    // The total byte count, which perform uses to clip scripted offsets and limits.
    std::size_t size() const { return owned.size() + tail.size(); }
    // The buffers that hold bytes [from, to).
    std::vector<asio::const_buffer> range(std::size_t from, std::size_t to) const {
        std::vector<asio::const_buffer> buffers;
        if (from < owned.size()) {
            buffers.push_back(asio::buffer(owned.data() + from, std::min(to, owned.size()) - from));
        }
        if (to > owned.size()) {
            std::size_t start = std::max(from, owned.size()) - owned.size();
            buffers.push_back(asio::buffer(tail.data() + start, to - owned.size() - start));
        }
        return buffers;
    }
};

// A raw reply is sent exactly as given. Otherwise the head is built here: status line, scripted
// headers, then one framing header.
Wire build(const ScriptedReply& reply) {
    if (reply.raw) {
        return {*reply.raw, {}, {}};
    }
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
    }
    switch (reply.framing) {
    case ScriptedReply::Framing::contentLength:
        // declaredLength lets the header announce a length other than the body's; for example, 10
        // announced while the body is "abc".
        out += "Content-Length: " + std::to_string(reply.declaredLength.value_or(reply.body.size())) + "\r\n";
        break;
    case ScriptedReply::Framing::chunked:
        out += "Transfer-Encoding: chunked\r\n";
        break;
    case ScriptedReply::Framing::untilClose:
        out += "Connection: close\r\n";
        break;
    case ScriptedReply::Framing::none:
        break;
    }
    // Skipped for untilClose, which has already added this header, so it never appears twice.
    if (reply.closeAfterReply && reply.framing != ScriptedReply::Framing::untilClose) {
        out += "Connection: close\r\n";
    }
    out += "\r\n";
    std::vector<std::size_t> chunkStarts;
    // A chunked body is copied into owned together with its framing. chunkStarts records where
    // each chunk's size line begins, including the final zero-size chunk.
    if (reply.framing == ScriptedReply::Framing::chunked) {
        std::size_t position = 0;
        out.reserve(out.size() + reply.body.size() + 16 * (reply.chunkSizes.size() + 2));
        auto addChunk = [&](std::size_t size) {
            chunkStarts.push_back(out.size());
            out += hex(size);
            out += "\r\n";
            out.append(reply.body, position, size);
            out += "\r\n";
            position += size;
        };
        for (std::size_t size : reply.chunkSizes) {
            // Sizes are clipped to what is left of the body, and zero sizes are skipped because a
            // zero-size chunk would end the body early. Example: a 10-byte body with sizes {4, 0,
            // 20} gives chunks of 4 and 6, then the terminator.
            size = std::min(size, reply.body.size() - position);
            if (size > 0) {
                addChunk(size);
            }
        }
        // Body left over after the listed sizes goes into one last chunk. An empty size list
        // therefore sends the whole body as a single chunk.
        if (position < reply.body.size()) {
            addChunk(reply.body.size() - position);
        }
        chunkStarts.push_back(out.size());
        out += "0\r\n\r\n";
    } else if (reply.framing != ScriptedReply::Framing::none) {
        // For contentLength and untilClose, the body is not copied: tail views reply.body, so the
        // reply must outlive the Wire. Framing none falls through to the return below and sends
        // the head without a body.
        return {out, reply.body, {}};
    }
    return {out, {}, chunkStarts};
}

// Holds either a TLS stream or a plain socket. socket() returns the TCP layer in both cases, for
// accepting and closing.
struct Connection {
    explicit Connection(asio::io_context& context, asio::ssl::context* ssl) {
        if (ssl) {
            tlsStream.emplace(context, *ssl);
        } else {
            plain.emplace(context);
        }
    }
    tcp::socket& socket() { return tlsStream ? tlsStream->next_layer() : *plain; }
    // Errors are ignored because the peer may already have closed the socket.
    void close() {
        boost::system::error_code ignored;
        socket().shutdown(tcp::socket::shutdown_both, ignored);
        socket().close(ignored);
    }

    std::optional<asio::ssl::stream<tcp::socket>> tlsStream;
    std::optional<tcp::socket> plain;
};

} // namespace

// With repeated fields, returns the first one that matches.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (namesEqual(field, name)) {
            return value;
        }
    }
    return std::nullopt;
}

ScriptedReply ScriptedReply::text(int status, std::string body, std::string contentType) {
    ScriptedReply reply;
    reply.status = status;
    reply.body = std::move(body);
    // An empty content type adds no Content-Type header.
    if (!contentType.empty()) {
        reply.headers.emplace_back("Content-Type", std::move(contentType));
    }
    return reply;
}

ScriptedReply ScriptedReply::chunked(std::string body, std::vector<std::size_t> chunkSizes) {
    ScriptedReply reply;
    reply.framing = Framing::chunked;
    reply.body = std::move(body);
    reply.chunkSizes = std::move(chunkSizes);
    return reply;
}

ScriptedReply ScriptedReply::drop() {
    ScriptedReply reply;
    reply.action = Action::dropConnection;
    return reply;
}

ScriptedReply ScriptedReply::stallForever() {
    ScriptedReply reply;
    reply.action = Action::stall;
    return reply;
}

// Returns the bytes an undisturbed reply would put on the wire: owned followed by the tail.
std::string ScriptedReply::rawBytes() const {
    Wire wire = build(*this);
    return wire.owned + std::string(wire.tail);
}

namespace {

// Where the writes of `wire` begin: the given splits, else the chunk starts.
std::vector<std::size_t> writeOffsetsOf(const ScriptedReply& reply, const Wire& wire) {
    // Offset 0 always starts the first write. Splits at 0 or at or past the end are dropped, and
    // the rest are sorted and de-duplicated. Example: with a 100-byte wire, splits {50, 0, 150,
    // 50} give {0, 50}. Without writeSplits, a chunked reply is written one chunk per write.
    std::vector<std::size_t> offsets{0};
    const auto& splits = reply.writeSplits.empty() ? wire.chunkStarts : reply.writeSplits;
    for (std::size_t split : splits) {
        if (split > 0 && split < wire.size()) {
            offsets.push_back(split);
        }
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

} // namespace

struct TestHttpServer::Impl {
    // Declared first so that it goes last: the connections and their coroutines die with the context.
    std::optional<asio::ssl::context> ssl;
    asio::io_context context;
    tcp::acceptor acceptor{context};
    // Never expires: replies held until released wait on it, and the release cancels every wait. Both touched
    // only on the server's thread.
    asio::steady_timer heldReplies{context, asio::steady_timer::time_point::max()};
    bool heldRepliesReleased = false;
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Replies are shared as const. This lets one default serve many connections, and keeps a reply
    // being performed alive even if the default is replaced meanwhile.
    std::deque<std::shared_ptr<const ScriptedReply>> queue;
    std::shared_ptr<const ScriptedReply> defaultReply = std::make_shared<ScriptedReply>(ScriptedReply::text(200, ""));
    std::function<ScriptedReply(const RecordedRequest&)> handler;
    std::vector<RecordedRequest> requests;
    // Also the source of each connection's 1-based index.
    std::size_t connections = 0;
    std::size_t closed = 0;
    std::size_t replies = 0;
    // Every accepted connection is kept so that stop() can close all of them.
    std::vector<std::shared_ptr<Connection>> live;
    bool stopped = false;

    // Precedence is the queued replies, then the handler, then the default. The handler is copied
    // out and called without the lock, so it can call enqueue or setDefaultReply without
    // deadlocking on the non-recursive mutex.
    std::shared_ptr<const ScriptedReply> replyFor(const RecordedRequest& request) {
        std::function<ScriptedReply(const RecordedRequest&)> call;
        {
            std::lock_guard lock(mutex);
            if (!queue.empty()) {
                auto reply = std::move(queue.front());
                queue.pop_front();
                return reply;
            }
            if (!handler) {
                return defaultReply;
            }
            call = handler;
        }
        return std::make_shared<const ScriptedReply>(call(request));
    }

    // Counts a reply and wakes anything waiting in waitForReplies.
    void countReply() {
        std::lock_guard lock(mutex);
        ++replies;
        changed.notify_all();
    }

    // Closes the socket first, then counts the connection and wakes waitForClosedConnections.
    void markClosed(const std::shared_ptr<Connection>& connection) {
        connection->close();
        std::lock_guard lock(mutex);
        ++closed;
        changed.notify_all();
    }

    // as_tuple turns a cancelled wait into an error code, so stop() does not make this throw.
    static asio::awaitable<void> sleep(std::chrono::milliseconds delay) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(delay);
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    }

    // Holds the connection without answering; reading lets the server see the client close it.
    static asio::awaitable<void> stallForever(Connection& connection) {
        std::array<char, 4096> sink;
        for (;;) {
            boost::system::error_code ec;
            if (connection.tlsStream) {
                std::tie(ec, std::ignore) = co_await connection.tlsStream->async_read_some(
                    asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            } else {
                std::tie(ec, std::ignore) =
                    co_await connection.plain->async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            }
            // Any read error ends the stall, including end of stream when the client closes.
            if (ec) {
                co_return;
            }
        }
    }

    // Returns the error instead of throwing. perform treats any non-zero code as the end of the
    // connection.
    static asio::awaitable<boost::system::error_code> write(Connection& connection,
                                                            std::vector<asio::const_buffer> buffers) {
        boost::system::error_code ec;
        if (connection.tlsStream) {
            std::tie(ec, std::ignore) =
                co_await asio::async_write(*connection.tlsStream, buffers, asio::as_tuple(asio::use_awaitable));
        } else {
            std::tie(ec, std::ignore) =
                co_await asio::async_write(*connection.plain, buffers, asio::as_tuple(asio::use_awaitable));
        }
        co_return ec;
    }

    static asio::awaitable<boost::system::error_code> write(Connection& connection, std::string_view bytes) {
        co_return co_await write(connection, std::vector<asio::const_buffer>{asio::buffer(bytes)});
    }

    // A TLS application-data record of random bytes, written under the TLS layer: no client can decrypt it.
    static asio::awaitable<void> forgeTlsRecord(Connection& connection) {
        // Three header bytes, then a two-byte big-endian length. For 64, that gives 0x00 then
        // 0x40.
        std::string record = "\x17\x03\x03";
        const std::size_t length = 64;
        record += static_cast<char>(length >> 8);
        record += static_cast<char>(length & 0xff);
        // A xorshift generator with a fixed seed, so the 64 payload bytes are the same on every
        // run.
        std::uint32_t state = 2463534242u;
        for (std::size_t i = 0; i < length; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            record += static_cast<char>(state & 0xff);
        }
        // Written to next_layer, the raw TCP socket, so the bytes skip the TLS layer's encryption.
        co_await asio::async_write(connection.tlsStream->next_layer(), asio::buffer(record),
                                   asio::as_tuple(asio::use_awaitable));
    }

    // Returns false when the connection must end after this reply.
    static asio::awaitable<bool> perform(Impl* self, Connection& connection, const ScriptedReply& reply) {
        if (reply.action == ScriptedReply::Action::dropConnection) {
            co_return false;
        }
        if (reply.action == ScriptedReply::Action::stall) {
            co_await stallForever(connection);
            co_return false;
        }
        if (reply.holdUntilReleased) {
            // The timer never expires, so a wait ends only when releaseHeldReplies cancels it. The
            // flag stops the loop from waiting again afterwards, and skips the wait entirely for
            // replies that arrive after a release.
            while (!self->heldRepliesReleased) {
                co_await self->heldReplies.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
        if (reply.delayBeforeHead.count() > 0) {
            co_await sleep(reply.delayBeforeHead);
        }
        Wire wire = build(reply);
        // The earliest of the three cut-offs wins. Example: a 500-byte wire with dropAfterBytes
        // 120 and nothing else set gives a limit of 120.
        std::size_t limit = std::min({wire.size(), reply.dropAfterBytes.value_or(wire.size()),
                                      reply.stallAfterBytes.value_or(wire.size()),
                                      reply.forgedTlsRecordAfterBytes.value_or(wire.size())});
        auto offsets = writeOffsetsOf(reply, wire);
        offsets.push_back(wire.size());
        // Example: offsets {0, 50, 100, 500} with a limit of 120 give the writes [0, 50), [50,
        // 100) and [100, 120). The loop stops once an offset reaches the limit.
        for (std::size_t i = 0; i + 1 < offsets.size() && offsets[i] < limit; ++i) {
            // The delay goes only between writes, never before the first one.
            if (i > 0 && reply.delayBetweenWrites.count() > 0) {
                co_await sleep(reply.delayBetweenWrites);
            }
            std::size_t end = std::min(offsets[i + 1], limit);
            if (co_await write(connection, wire.range(offsets[i], end))) {
                co_return false;
            }
        }
        // Only on a TLS connection: a plain connection skips this branch and goes on to the checks
        // below.
        if (reply.forgedTlsRecordAfterBytes && connection.tlsStream) {
            co_await forgeTlsRecord(connection);
            self->countReply();
            co_await stallForever(connection);
            co_return false;
        }
        // The reply is counted before the stall, so waitForReplies sees a reply that never
        // finishes.
        if (reply.stallAfterBytes) {
            self->countReply();
            co_await stallForever(connection);
            co_return false;
        }
        // Extra bytes sent after the reply, unless it was cut by dropAfterBytes. A failed write,
        // or closeAfterLateBytes, ends the connection.
        if (reply.lateBytes && !reply.dropAfterBytes) {
            if (reply.delayBeforeLateBytes.count() > 0) {
                co_await sleep(reply.delayBeforeLateBytes);
            }
            bool failed = static_cast<bool>(co_await write(connection, *reply.lateBytes));
            if (failed || reply.closeAfterLateBytes) {
                self->countReply();
                co_return false;
            }
        }
        self->countReply();
        // The connection stays open for another request only when nothing in the reply asks for it
        // to end.
        co_return !reply.dropAfterBytes && !reply.closeAfterReply &&
            reply.framing != ScriptedReply::Framing::untilClose;
    }

    // On TLS, the handshake comes first, and a failed handshake counts as a closed connection. The
    // SNI host name is read once and stamped on every request made on this connection.
    static asio::awaitable<void> serve(Impl* self, std::shared_ptr<Connection> connection, std::size_t index) {
        if (connection->tlsStream) {
            auto [ec] = co_await connection->tlsStream->async_handshake(asio::ssl::stream_base::server,
                                                                        asio::as_tuple(asio::use_awaitable));
            if (ec) {
                self->markClosed(connection);
                co_return;
            }
        }
        std::string serverName;
        if (connection->tlsStream) {
            if (const char* name =
                    SSL_get_servername(connection->tlsStream->native_handle(), TLSEXT_NAMETYPE_host_name)) {
                serverName = name;
            }
        }
        // The buffer lives across loop iterations, so bytes read past one request stay in it as
        // the start of the next.
        std::string buffer;
        for (;;) {
            boost::system::error_code ec;
            std::size_t headSize = 0;
            if (connection->tlsStream) {
                std::tie(ec, headSize) =
                    co_await asio::async_read_until(*connection->tlsStream, asio::dynamic_buffer(buffer), "\r\n\r\n",
                                                    asio::as_tuple(asio::use_awaitable));
            } else {
                std::tie(ec, headSize) = co_await asio::async_read_until(
                    *connection->plain, asio::dynamic_buffer(buffer), "\r\n\r\n", asio::as_tuple(asio::use_awaitable));
            }
            if (ec) {
                break;
            }
            RecordedRequest request;
            request.connectionIndex = index;
            request.serverName = serverName;
            // headSize includes the blank line. Dropping two bytes keeps the last header's CRLF;
            // for example, "GET / HTTP/1.1\r\nHost: x\r\n\r\n" is stored ending in "Host: x\r\n".
            request.rawHead = buffer.substr(0, headSize - 2);
            http::request_parser<http::empty_body> parser;
            // With eager off and an empty_body parser, put stops at the end of the head. The body
            // is read separately below.
            parser.eager(false);
            parser.put(asio::buffer(buffer.data(), headSize), ec);
            // An unparsable head gets a 400 reply and ends the connection.
            if (ec || !parser.is_header_done()) {
                co_await write(*connection,
                               "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                break;
            }
            const auto& message = parser.get();
            request.method = std::string(message.method_string());
            request.target = std::string(message.target());
            for (const auto& field : message) {
                request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            }
            buffer.erase(0, headSize);
            // Only Content-Length sets the body size; without it, the body counts as empty.
            std::size_t bodySize = static_cast<std::size_t>(parser.content_length().value_or(0));
            // transfer_at_least can read beyond the body. The excess stays in buffer for the next
            // request.
            if (buffer.size() < bodySize) {
                std::size_t missing = bodySize - buffer.size();
                if (connection->tlsStream) {
                    std::tie(ec, std::ignore) = co_await asio::async_read(
                        *connection->tlsStream, asio::dynamic_buffer(buffer), asio::transfer_at_least(missing),
                        asio::as_tuple(asio::use_awaitable));
                } else {
                    std::tie(ec, std::ignore) = co_await asio::async_read(
                        *connection->plain, asio::dynamic_buffer(buffer), asio::transfer_at_least(missing),
                        asio::as_tuple(asio::use_awaitable));
                }
                if (ec) {
                    break;
                }
            }
            request.body = buffer.substr(0, bodySize);
            buffer.erase(0, bodySize);
            {
                // The request is recorded before its reply is chosen, so waitForRequests sees it
                // even if the reply then stalls or is held.
                std::lock_guard lock(self->mutex);
                self->requests.push_back(request);
                self->changed.notify_all();
            }
            auto reply = self->replyFor(request);
            if (!co_await perform(self, *connection, *reply)) {
                break;
            }
        }
        self->markClosed(connection);
    }

    static asio::awaitable<void> acceptLoop(Impl* self) {
        for (;;) {
            // A fresh Connection for each accept, because async_accept fills in its socket; a TLS
            // stream wraps that same socket.
            auto connection = std::make_shared<Connection>(self->context, self->ssl ? &*self->ssl : nullptr);
            auto [ec] = co_await self->acceptor.async_accept(connection->socket(), asio::as_tuple(asio::use_awaitable));
            // Fails once the acceptor is closed or the context stops, which ends the loop.
            if (ec) {
                co_return;
            }
            std::size_t index = 0;
            {
                std::lock_guard lock(self->mutex);
                index = ++self->connections;
                self->live.push_back(connection);
                self->changed.notify_all();
            }
            // serve holds a shared_ptr to the connection, and live holds another, so the
            // connection outlives any single owner.
            asio::co_spawn(self->context, serve(self, connection, index), asio::detached);
        }
    }

    void start() {
        // Port 0 lets the kernel pick a free port, which is read back below.
        tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
        acceptor.open(endpoint.protocol());
        acceptor.set_option(tcp::acceptor::reuse_address(true));
        acceptor.bind(endpoint);
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        asio::co_spawn(context, acceptLoop(this), asio::detached);
        // acceptLoop's pending accept keeps run() from returning until stop().
        thread = std::thread([this] { context.run(); });
    }

    // Runs only once, guarded by stopped. The server thread is joined before the acceptor and the
    // live sockets are touched, so nothing else uses them concurrently. Coroutines left suspended
    // are destroyed with the context.
    void stop() {
        {
            std::lock_guard lock(mutex);
            if (stopped) {
                return;
            }
            stopped = true;
        }
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
        boost::system::error_code ignored;
        acceptor.close(ignored);
        std::lock_guard lock(mutex);
        for (auto& connection : live) {
            connection->close();
        }
        live.clear();
    }
};

TestHttpServer::TestHttpServer() : impl_(std::make_shared<Impl>()) {
    impl_->start();
}

TestHttpServer::TestHttpServer(const TestCertificate& certificate) : impl_(std::make_shared<Impl>()) {
    impl_->ssl.emplace(asio::ssl::context::tls_server);
    // The certificate and key are loaded from the in-memory PEM strings, not from the files.
    impl_->ssl->use_certificate_chain(asio::buffer(certificate.certPem));
    impl_->ssl->use_private_key(asio::buffer(certificate.keyPem), asio::ssl::context::pem);
    impl_->start();
}

TestHttpServer::~TestHttpServer() {
    stop();
}

void TestHttpServer::releaseHeldReplies() {
    // The raw pointer: a handler that owned the server would keep it alive from inside its own loop.
    asio::post(impl_->context, [impl = impl_.get()] {
        // Posted, so the flag and the timer are changed only on the server's thread. The flag
        // stays set, so later held replies go out without waiting.
        impl->heldRepliesReleased = true;
        impl->heldReplies.cancel();
    });
}

void TestHttpServer::stop() {
    impl_->stop();
}

std::uint16_t TestHttpServer::port() const {
    return impl_->port;
}

bool TestHttpServer::isTls() const {
    return impl_->ssl.has_value();
}

std::string TestHttpServer::url(std::string_view target) const {
    return url("127.0.0.1", target);
}

std::string TestHttpServer::url(std::string_view host, std::string_view target) const {
    return std::string(isTls() ? "https://" : "http://") + std::string(host) + ":" + std::to_string(port()) +
           std::string(target);
}

void TestHttpServer::enqueue(ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    // Each queued reply is used by exactly one request, first in, first out, whichever connection
    // that request arrives on.
    impl_->queue.push_back(std::make_shared<const ScriptedReply>(std::move(reply)));
}

void TestHttpServer::setDefaultReply(ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultReply = std::make_shared<const ScriptedReply>(std::move(reply));
}

void TestHttpServer::setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t TestHttpServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

std::size_t TestHttpServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::size_t TestHttpServer::closedConnectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->closed;
}

bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // The predicate is re-checked on every notify. The call returns false if the timeout passes
    // first.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->requests.size() >= count; });
}

bool TestHttpServer::waitForClosedConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->closed >= count; });
}

bool TestHttpServer::waitForReplies(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->replies >= count; });
}

namespace {

// A socket listening on 127.0.0.1 at an ephemeral port, and the port.
std::pair<int, std::uint16_t> listenOnLoopback(int backlog, const char* owner) {
    // Blocking, and not inherited across exec because of SOCK_CLOEXEC.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error(std::string(owner) + ": socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 again: getsockname reads back the port the kernel picked. On any failure the socket
    // is closed before throwing.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error(std::string(owner) + ": cannot listen");
    }
    return {fd, ntohs(address.sin_port)};
}

} // namespace

// --- ReplyAndCloseServer ---

// Blocking sockets on a thread of its own, and OpenSSL straight on the socket: SSL_shutdown then writes the
// close_notify without waiting for the client's.
struct ReplyAndCloseServer::Impl {
    std::string reply;
    Close close = Close::fin;
    SSL_CTX* tls = nullptr;
    int listenFd = -1;
    std::uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mutex;
    bool stopping = false;
    int serving = -1; // the connection being served: stop() shuts it down to end a blocked read
    // Answered connections stay open until the server goes: closing a socket with unread bytes from the client
    // would answer them with a reset.
    std::vector<int> answered;

    ~Impl() {
        if (tls) {
            SSL_CTX_free(tls);
        }
    }

    // Serves one connection at a time on this thread.
    void run() {
        // A write to a client that has gone fails with EPIPE instead of killing the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            // The destructor's shutdown of the listening socket makes this call fail, and stopping
            // then ends the loop. A failure while not stopping is simply retried.
            int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            std::unique_lock lock(mutex);
            if (stopping) {
                if (fd >= 0) {
                    ::close(fd);
                }
                return;
            }
            if (fd < 0) {
                continue;
            }
            // Recorded under the lock so that the destructor can shut down a read blocked on this
            // connection.
            serving = fd;
            lock.unlock();
            const bool done = serve(fd);
            lock.lock();
            serving = -1;
            if (done) {
                answered.push_back(fd);
            } else {
                ::close(fd);
            }
        }
    }

    // Returns whether the reply and the close went out.
    bool serve(int fd) {
        // Returns false on a failed handshake, leaving run() to close the socket.
        std::unique_ptr<SSL, decltype(&SSL_free)> session(tls ? SSL_new(tls) : nullptr, &SSL_free);
        if (session && (SSL_set_fd(session.get(), fd) != 1 || SSL_accept(session.get()) != 1)) {
            return false;
        }
        std::string head;
        std::array<char, 4096> buffer;
        // Reads only up to the end of the head. Any request body is never read.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const long n = session ? SSL_read(session.get(), buffer.data(), static_cast<int>(buffer.size()))
                                   : ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) {
                return false;
            }
            head.append(buffer.data(), static_cast<std::size_t>(n));
        }
        // Corked, the bytes wait in the kernel; the FIN then rides on the segment that carries the last of them.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
        bool written = true;
        if (session) {
            // Counts as written only if one SSL_write accepts the whole reply.
            written = reply.empty() || SSL_write(session.get(), reply.data(), static_cast<int>(reply.size())) ==
                                           static_cast<int>(reply.size());
            if (written && close == Close::closeNotifyThenFin) {
                // SSL_shutdown returns 0 once its close_notify is sent but the client's has not
                // arrived, and 1 once both have. Either counts as success here.
                written = SSL_shutdown(session.get()) >= 0;
            }
        } else {
            // Loops over partial sends. MSG_NOSIGNAL also turns a send to a closed peer into an
            // error rather than a signal.
            for (std::size_t sent = 0; written && sent < reply.size();) {
                const auto n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                written = n > 0;
                sent += written ? static_cast<std::size_t>(n) : 0;
            }
        }
        // SHUT_WR sends the FIN but keeps the read side, and with it the socket, open.
        return written && ::shutdown(fd, SHUT_WR) == 0;
    }
};

ReplyAndCloseServer::ReplyAndCloseServer(std::string reply, Close close, const TestCertificate* certificate)
    : impl_(std::make_unique<Impl>()) {
    // Checked before anything is set up: a close_notify can only be sent over TLS.
    if (!certificate && close != Close::fin) {
        throw std::invalid_argument("ReplyAndCloseServer: close_notify needs TLS");
    }
    impl_->reply = std::move(reply);
    impl_->close = close;
    if (certificate) {
        impl_->tls = SSL_CTX_new(TLS_server_method());
        if (!impl_->tls || SSL_CTX_use_certificate_chain_file(impl_->tls, certificate->certPath.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(impl_->tls, certificate->keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("ReplyAndCloseServer: cannot load the certificate");
        }
    }
    std::tie(impl_->listenFd, impl_->port) = listenOnLoopback(16, "ReplyAndCloseServer");
    // A raw pointer is enough because the destructor joins the thread before impl_ is destroyed.
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

// Order matters. Set stopping, end any blocked read, wake the blocked accept, and join. Only then
// are the descriptors closed, so the thread never sees a closed descriptor whose number has been
// reused.
ReplyAndCloseServer::~ReplyAndCloseServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        if (impl_->serving >= 0) {
            ::shutdown(impl_->serving, SHUT_RDWR);
        }
    }
    // Ends the blocked accept.
    ::shutdown(impl_->listenFd, SHUT_RDWR);
    impl_->thread.join();
    ::close(impl_->listenFd);
    for (int fd : impl_->answered) {
        ::close(fd);
    }
}

std::string ReplyAndCloseServer::url(std::string_view target) const {
    return std::string(impl_->tls ? "https://" : "http://") + "127.0.0.1:" + std::to_string(impl_->port) +
           std::string(target);
}

// --- StallingListener ---

StallingListener::StallingListener(Mode mode) {
    // With neverAccept, the listen backlog is 0 and no thread accepts connections.
    std::tie(listenFd_, port_) = listenOnLoopback(mode == Mode::neverAccept ? 0 : 16, "StallingListener");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    if (mode == Mode::neverAccept) {
        // Fill the accept queue; the kernel then drops further handshakes instead of answering them.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, so connect returns at once instead of waiting for its handshake to
            // finish.
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                continue;
            }
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
        }
    } else {
        // A thread that accepts connections and keeps them open without reading or writing.
        thread_ = std::make_unique<std::thread>([this] { acceptLoop(); });
    }
}

// acceptLoop sees stopping_ within one 20 ms poll, so the join returns soon after.
StallingListener::~StallingListener() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    if (thread_) {
        thread_->join();
    }
    for (int fd : fillers_) {
        ::close(fd);
    }
    for (int fd : accepted_) {
        ::close(fd);
    }
    ::close(listenFd_);
}

void StallingListener::acceptLoop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                return;
            }
        }
        pollfd waiting{listenFd_, POLLIN, 0};
        // The 20 ms poll timeout bounds how long the loop can miss stopping_.
        if (::poll(&waiting, 1, 20) > 0) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::lock_guard lock(mutex_);
                accepted_.push_back(fd);
            }
        }
    }
}

std::size_t StallingListener::acceptedCount() const {
    std::lock_guard lock(mutex_);
    return accepted_.size();
}

// The https flag only changes the scheme; the listener never speaks TLS.
std::string StallingListener::url(bool https, std::string_view target) const {
    return std::string(https ? "https://" : "http://") + "127.0.0.1:" + std::to_string(port_) + std::string(target);
}

} // namespace testing_support
