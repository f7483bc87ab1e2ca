/*
 * Implements the scripted video port. The constructor binds an ephemeral port, spawns acceptLoop
 * on Impl's io_context and runs that context on one thread. Every accepted socket gets its own
 * serve coroutine, which does a TLS handshake when a certificate was given and then plays the
 * shared script. Connection records live in Impl under its mutex: coroutines change them through
 * update, which wakes the condition variable that the wait methods block on. The VideoStep
 * factories only build byte vectors and pauses, so the script is fixed before the first
 * connection.
 */
#include "support/TestVideoRecorder.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <thread>

namespace testing_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

VideoStep VideoStep::raw(Bytes bytes, std::vector<std::size_t> splits) {
    VideoStep step;
    step.bytes = std::move(bytes);
    step.splits = std::move(splits);
    return step;
}
VideoStep VideoStep::text(const std::string& text) {
    return raw(Bytes(text.begin(), text.end()));
}
VideoStep VideoStep::frame(const WireFrame& frame, int version, std::vector<std::size_t> splits) {
    return raw(wireFrame(frame, version), std::move(splits));
}
VideoStep VideoStep::statusPayload(Bytes payload, int version) {
    return frame({.type = 4, .payload = std::move(payload)}, version);
}
VideoStep VideoStep::status(std::uint16_t status, int version) {
    Bytes payload;
    // The status becomes two appended bytes, so status(200) is the same step as statusPayload
    // given those two bytes.
    appendLittleEndian(payload, status, 2);
    return statusPayload(std::move(payload), version);
}
VideoStep VideoStep::format(const Bytes& record, int version) {
    return frame({.type = 0, .payload = record}, version);
}
VideoStep VideoStep::offline(std::uint16_t reason, int version) {
    Bytes payload;
    appendLittleEndian(payload, reason, 2);
    return frame({.type = 5, .payload = std::move(payload)}, version);
}
VideoStep VideoStep::ping(int version) {
    return frame({.type = 6}, version);
}
VideoStep VideoStep::pause(std::chrono::milliseconds duration) {
    VideoStep step;
    step.kind = Kind::pause;
    step.duration = duration;
    return step;
}
VideoStep VideoStep::close() {
    VideoStep step;
    step.kind = Kind::close;
    return step;
}

// The connections' coroutines refer to this object by plain pointer: they live in `context`, which goes away
// with it and destroys them unfinished.
struct TestVideoRecorder::Impl {
    asio::io_context context;
    tcp::acceptor acceptor{context};
    std::optional<asio::ssl::context> ssl;
    std::vector<VideoStep> script;
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<VideoConnectionRecord> records;

    // Records only ever grow, so the returned index stays valid for the connection's whole life,
    // even after later connections reallocate the vector.
    std::size_t addConnection() {
        std::lock_guard lock(mutex);
        records.emplace_back();
        return records.size() - 1;
    }
    // The waiters are notified after the lock is released, so a woken waiter can take the mutex at
    // once.
    template <class Change> void update(std::size_t index, Change change) {
        {
            std::lock_guard lock(mutex);
            change(records[index]);
        }
        changed.notify_all();
    }

    asio::awaitable<void> acceptLoop() {
        for (;;) {
            // Any accept error ends the loop, and no later connection is accepted.
            auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
            if (error)
                co_return;
            // Disabling Nagle's algorithm sends small split writes as they are made, rather than
            // holding them back to be coalesced.
            socket.set_option(tcp::no_delay(true));
            asio::co_spawn(context, serve(this, std::move(socket)), asio::detached);
        }
    }

    // The record is added before the handshake, so a failed TLS handshake still counts as a
    // connection.
    static asio::awaitable<void> serve(Impl* self, tcp::socket socket) {
        std::size_t index = self->addConnection();
        if (!self->ssl) {
            co_await self->play(socket, index);
            co_return;
        }
        asio::ssl::stream<tcp::socket> stream(std::move(socket), *self->ssl);
        auto [error] =
            co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
        // The server name is read even when the handshake failed; a null result is stored as the
        // empty string.
        const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name);
        self->update(index, [&](VideoConnectionRecord& record) { record.serverName = name ? name : ""; });
        if (error) {
            self->update(index, [](VideoConnectionRecord& record) { record.closedByClient = true; });
            co_return;
        }
        co_await self->play(stream, index);
    }

    template <class Stream> asio::awaitable<void> play(Stream& stream, std::size_t index) {
        // The buffer is capped at 64 KiB. A head with no blank line within that size ends the read
        // with an error, which is recorded as a client close.
        asio::streambuf head(64 * 1024);
        auto [readError, headSize] =
            co_await asio::async_read_until(stream, head, "\r\n\r\n", asio::as_tuple(asio::use_awaitable));
        if (readError) {
            update(index, [](VideoConnectionRecord& record) { record.closedByClient = true; });
            co_return;
        }
        // headSize runs through the terminating blank line, so the blank line is included in the
        // recorded request. Any bytes read past it stay unused in head.
        std::string request(asio::buffers_begin(head.data()), asio::buffers_begin(head.data()) + headSize);
        update(index, [&](VideoConnectionRecord& record) { record.request = request; });
        for (const auto& step : script) {
            boost::system::error_code error;
            switch (step.kind) {
            case VideoStep::Kind::write: {
                std::size_t from = 0;
                // Appending the full size makes the last piece run to the end. A cut at or below
                // the previous cut, or past the end, is skipped. For example, splits {0, 3, 3} on
                // 10 bytes write 3 bytes and then 7.
                auto cuts = step.splits;
                cuts.push_back(step.bytes.size());
                for (std::size_t cut : cuts) {
                    if (cut <= from || cut > step.bytes.size())
                        continue;
                    std::tie(error, std::ignore) =
                        co_await asio::async_write(stream, asio::buffer(step.bytes.data() + from, cut - from),
                                                   asio::as_tuple(asio::use_awaitable));
                    // This break leaves only the cut loop; the error check after the switch also
                    // stops the script.
                    if (error)
                        break;
                    from = cut;
                }
                break;
            }
            case VideoStep::Kind::pause: {
                // A timer error is ignored, so a pause always moves on to the next step.
                asio::steady_timer timer(context, step.duration);
                co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                break;
            }
            case VideoStep::Kind::close: {
                boost::system::error_code ignored;
                // Only the TCP socket under any TLS layer is shut down, with no TLS shutdown
                // first. Returning here means the connection is never marked closedByClient.
                stream.lowest_layer().shutdown(tcp::socket::shutdown_both, ignored);
                stream.lowest_layer().close(ignored);
                co_return;
            }
            }
            // A failed write skips the rest of the script and falls through to the silent read
            // loop.
            if (error)
                break;
        }
        // Silent from here on; the client's close ends the read.
        char sink[4096];
        // Incoming bytes are discarded until the read fails, for example on end of stream.
        for (;;) {
            auto [error, count] =
                co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
            if (error)
                break;
        }
        // This is recorded however the read ended, end of stream or any other error.
        update(index, [](VideoConnectionRecord& record) { record.closedByClient = true; });
    }
};

// Probes with a throwaway context on port 0. An unparsable address, a failed open or a failed bind
// returns false; bind is skipped when open failed.
bool TestVideoRecorder::canListenOn(const std::string& address) {
    asio::io_context context;
    boost::system::error_code error;
    tcp::acceptor acceptor(context);
    tcp::endpoint endpoint(asio::ip::make_address(address, error), 0);
    if (error)
        return false;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.bind(endpoint, error);
    return !error;
}

TestVideoRecorder::TestVideoRecorder(std::vector<VideoStep> script, std::optional<TestCertificate> certificate,
                                     std::string address)
    : impl_(std::make_shared<Impl>()) {
    impl_->script = std::move(script);
    if (certificate) {
        impl_->ssl.emplace(asio::ssl::context::tls_server);
        impl_->ssl->use_certificate_chain(asio::buffer(certificate->certPem));
        impl_->ssl->use_private_key(asio::buffer(certificate->keyPem), asio::ssl::context::pem);
    }
    // The throwing overloads are used here, so a bad address or a failed bind throws from the
    // constructor before the thread starts.
    tcp::endpoint endpoint(asio::ip::make_address(address), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    // Port 0 lets the system choose, so the chosen port is read back from the bound acceptor.
    impl_->port = impl_->acceptor.local_endpoint().port();
    asio::co_spawn(impl_->context, impl_->acceptLoop(), asio::detached);
    // The thread holds a raw pointer; this is safe only because the destructor joins the thread
    // before impl_ is released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

TestVideoRecorder::~TestVideoRecorder() {
    // stop makes run return even though accept and connection coroutines are still pending.
    // Joining first keeps the thread from touching Impl while Impl is destroyed.
    impl_->context.stop();
    impl_->thread.join();
}

std::uint16_t TestVideoRecorder::port() const {
    return impl_->port;
}

std::vector<VideoConnectionRecord> TestVideoRecorder::connections() const {
    std::lock_guard lock(impl_->mutex);
    // A copy is returned under the lock, so the caller's vector does not change while the
    // connections go on.
    return impl_->records;
}

std::size_t TestVideoRecorder::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->records.size();
}

// Counts records with a non-empty request, not records added, so a connection that never sent a
// full head does not count. The predicate is checked again on each update notification.
bool TestVideoRecorder::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] {
        std::size_t seen = 0;
        for (const auto& record : impl_->records)
            seen += record.request.empty() ? 0 : 1;
        return seen >= count;
    });
}

// closedByClient is also set on handshake failures and request-head read errors. Connections ended
// by a close step never count.
bool TestVideoRecorder::waitForClientClose(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, limit, [&] {
        std::size_t closed = 0;
        for (const auto& record : impl_->records)
            closed += record.closedByClient ? 1 : 0;
        return closed >= count;
    });
}

} // namespace testing_support
