/*
 * Opens a live video session: a TCP connect under one deadline, an optional TLS layer, then a
 * VideoConnection that writes the GET request and reads frames. openBinaryVideoSession makes a
 * strand and runs startSession on it. startSession builds the request once so it can fail early,
 * connects, wraps the socket in a channel and starts the connection before returning the session
 * object. VideoConnection reads into the decoder's free room, cuts frames and passes each one
 * first to the status stage and then to the HardwareDispatchHandler, which talks to the receiver.
 * Failures before the connection exists become connectionFailed; later ones end the session
 * through the dispatch.
 */
#include "NvrNet/Video/BinaryVideoSession.hpp"

#include "NvrAPI/AsioVideoChannel.hpp"
#include "NvrAPI/NVRError.hpp"
#include "NvrLog/Redaction.hpp"
#include "NvrNet/Video/LiveVideoSessionHandler.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Tls/TlsClient.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <stdexcept>
#include <string>

namespace nvr {

namespace {

using tcp = asio::ip::tcp;
using TlsStream = asio::ssl::stream<tcp::socket>;

// Truncates toward zero, so 9.9 s gives "9".
std::string wholeSeconds(std::chrono::steady_clock::duration duration) {
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count());
}

// The end of the connection rather than a failure: our own close (stop(), a rejected status, a time-out) at any
// time; once the stream runs, also the peer's orderly close, or a TLS peer closing without close_notify
// (recorders do). A peer that hangs up during the TLS handshake has failed it.
bool isClose(const boost::system::error_code& error, bool streaming) {
    // operation_aborted is what a pending operation reports when its socket is cancelled or
    // closed; bad_descriptor comes from an operation on a socket that is already closed.
    if (error == asio::error::operation_aborted || error == asio::error::bad_descriptor)
        return true;
    // Before streaming_ is set, a peer hang-up counts as a real failure and is reported.
    return streaming && (error == asio::error::eof || error == asio::ssl::error::stream_truncated);
}

// The TCP connection, with the whole lookup-and-connect under one deadline. Runs on `strand`.
asio::awaitable<tcp::socket> connectTcp(asio::any_io_executor strand, std::string host, std::int32_t port,
                                        std::chrono::steady_clock::duration timeout) {
    // The resolver takes an empty name for the local machine: the request and its credentials would go to
    // whatever listens there.
    if (host.empty())
        throw boost::system::system_error(asio::error::host_not_found);
    // Shared with the deadline's handler, which may already be queued when the connect completes.
    struct Attempt {
        explicit Attempt(const asio::any_io_executor& strand) : resolver(strand), socket(strand) {}
        tcp::resolver resolver;
        tcp::socket socket;
        bool timedOut = false;
    };
    // The timer handler holds its own copy of this pointer, so the resolver and socket stay valid
    // even if that handler runs after the coroutine has returned.
    auto attempt = std::make_shared<Attempt>(strand);
    asio::steady_timer timer(strand);
    timer.expires_after(timeout);
    // On expiry, cancelling the resolver and closing the socket make the pending resolve or
    // connect complete with an error; the flag then turns that error into timed_out.
    timer.async_wait([attempt](const boost::system::error_code& error) {
        if (error)
            return;
        attempt->timedOut = true;
        attempt->resolver.cancel();
        boost::system::error_code ignored;
        attempt->socket.close(ignored);
    });
    // Starts as host_not_found so that an empty result list still throws a meaningful error.
    boost::system::error_code last = asio::error::host_not_found;
    auto [resolveError, results] =
        co_await attempt->resolver.async_resolve(host, std::to_string(port), asio::as_tuple(asio::use_awaitable));
    if (!resolveError) {
        for (const auto& entry : results) {
            // A deadline that expires between endpoints stops the loop, even if the next connect
            // could have succeeded.
            if (attempt->timedOut)
                break;
            auto& socket = attempt->socket;
            boost::system::error_code error;
            // Closing first discards the socket left by the previous endpoint's failed connect;
            // any error from close is overwritten by open.
            socket.close(error);
            socket.open(entry.endpoint().protocol(), error);
            if (!error)
                socket.set_option(asio::socket_base::reuse_address(true), error);
            if (!error)
                socket.set_option(tcp::no_delay(true), error);
            if (!error)
                std::tie(error) = co_await socket.async_connect(entry.endpoint(), asio::as_tuple(asio::use_awaitable));
            // The connect may complete just as the deadline fires; the flag decides, so a success
            // that arrives late is still reported as a time-out.
            if (!error && !attempt->timedOut) {
                timer.cancel();
                co_return std::move(socket);
            }
            // Keeps only the latest endpoint's error: with two addresses, the first refused and
            // the second unreachable, the thrown error is unreachable.
            last = error;
        }
    } else {
        last = resolveError;
    }
    timer.cancel();
    // timed_out takes precedence, because the abort errors that the deadline causes say nothing
    // useful.
    throw boost::system::system_error(attempt->timedOut ? asio::error::timed_out : last);
}

// One running session: the connection, its decoder and its two stages, on one strand.
template <class Stream> class VideoConnection : public std::enable_shared_from_this<VideoConnection<Stream>> {
public:
    // The dispatch's close callback holds the channel only weakly, so once the channel is gone,
    // closing does nothing.
    VideoConnection(asio::any_io_executor strand, std::shared_ptr<AsioVideoChannel<Stream>> channel,
                    const BinaryVideoEndpoint& endpoint, std::shared_ptr<LiveVideoStreamReceiver> receiver)
        : channel_(std::move(channel)), decoder_(endpoint.protocolVersion),
          dispatch_(HardwareDispatchHandler::make(
              strand, std::move(receiver),
              [weak = std::weak_ptr<AsioVideoChannel<Stream>>(channel_)] {
                  if (auto channel = weak.lock())
                      channel->close();
              },
              endpoint.timeouts.inactivity)),
          session_(endpoint.requestPath, hostAndPort(endpoint.host, endpoint.port), endpoint.authHeader, dispatch_),
          firstFrameTimer_(strand), firstFrameTimeout_(endpoint.timeouts.firstFrame),
          logger_(Logger::pellucam("LiveVideoSession")) {}

    // Held for as long as the connection lives; startSession sets both this and verifyReport
    // before start().
    std::shared_ptr<asio::ssl::context> tlsContext;
    // Read by describe(), which appends the trust check's failure text to a transport error.
    std::shared_ptr<platform::tls::VerifyReport> verifyReport;

    // Starts the first-frame deadline and the reading; on the strand.
    void start() {
        // The coroutine keeps this strong reference for its whole run, so the connection lives
        // until reading ends.
        auto self = this->shared_from_this();
        firstFrameTimer_.expires_after(firstFrameTimeout_);
        // The timer handler holds only a weak reference, so a pending deadline does not keep a
        // finished connection alive.
        firstFrameTimer_.async_wait([weak = this->weak_from_this()](const boost::system::error_code& error) {
            if (auto connection = weak.lock(); connection && !error)
                connection->firstFrameTimedOut();
        });
        // Spawned on the timer's executor, which is the session's strand, so the reads and the
        // timer handler never run at the same time.
        asio::co_spawn(firstFrameTimer_.get_executor(), run(self), asio::detached);
    }

private:
    static asio::awaitable<void> run(std::shared_ptr<VideoConnection> self) { co_await self->readStream(); }

    asio::awaitable<void> readStream() {
        auto& stream = channel_->stream();
        try {
            // Only the TLS instantiation performs a handshake; because streaming_ is still false
            // then, even an EOF during the handshake is reported as a failure.
            if constexpr (std::is_same_v<Stream, TlsStream>)
                co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
            const std::string request = session_.channelActive();
            co_await asio::async_write(stream, asio::buffer(request), asio::use_awaitable);
            // From here on, the peer's EOF or a truncated TLS close is a normal end rather than a
            // failure.
            streaming_ = true;
            while (!dispatch_->sessionEnded()) {
                // Reads straight into the decoder's free space and then commits the count, so no
                // copy is made; the inner loop drains every complete frame before the next read.
                auto room = decoder_.writable();
                std::size_t count =
                    co_await stream.async_read_some(asio::buffer(room.data(), room.size()), asio::use_awaitable);
                decoder_.commit(count);
                // Checked for each frame: once a rejected status or a time-out ends the session,
                // frames already buffered are not delivered.
                while (!dispatch_->sessionEnded()) {
                    auto frame = decoder_.next();
                    if (!frame)
                        break;
                    deliver(*frame);
                }
            }
        } catch (const boost::system::system_error& error) {
            // Our own close, and once streaming the peer's close, end quietly; channelInactive
            // below still tells the receiver.
            if (!isClose(error.code(), streaming_))
                failed(describe(error.code()), std::nullopt);
        } catch (const NVRError& error) {
            // An NVRError keeps its own kind; its text, when present, becomes the description for
            // the status stage.
            failed(error.text().value_or(error.debugDescription()), error);
        } catch (const std::exception& error) {
            failed(error.what(), std::nullopt);
        }
        // Runs on every exit path; channelInactive is the receiver's end notice only if no failure
        // ended the session first.
        firstFrameTimer_.cancel();
        dispatch_->channelInactive();
    }

    void deliver(const DecodedVideoFrame& frame) {
        // Status frames (type 4) go to the status stage only while that stage is present; after a
        // 200 status, a type-4 frame goes to the dispatch like any other.
        if (session_.isInPipeline() && frame.header.payloadType == 4) {
            session_.channelRead(frame);
            return;
        }
        // Only a frame that passes the status stage stops the first-frame deadline, so a status
        // frame alone does not count.
        if (!firstFrameSeen_) {
            firstFrameSeen_ = true;
            firstFrameTimer_.cancel();
        }
        dispatch_->channelRead(frame);
    }

    // While the status stage is present it owns failures; afterwards they go to the dispatch.
    void failed(const std::string& description, const std::optional<NVRError>& error) {
        if (session_.isInPipeline())
            session_.errorCaught(description);
        else
            dispatch_->errorCaught(error ? *error : NVRError::transientFailure(description));
    }

    std::string describe(const boost::system::error_code& error) const {
        std::string text = error.message();
        // For a failed trust check, the report's text is appended to the transport error's message
        // in parentheses.
        if (verifyReport && !verifyReport->failure().empty())
            text += " (" + verifyReport->failure() + ")";
        return text;
    }

    void firstFrameTimedOut() {
        // The cancel in deliver may come after this handler is already queued, so both conditions
        // are checked again here.
        if (firstFrameSeen_ || dispatch_->sessionEnded())
            return;
        logger_.w("stream start timeout — no frame for " + wholeSeconds(firstFrameTimeout_) + "s — closing channel");
        // Ending through the dispatch closes the channel; the pending read then fails and
        // readStream finishes quietly.
        dispatch_->endWithFailure(NVRError::transientFailure("stream inactivity timeout"));
    }

    std::shared_ptr<AsioVideoChannel<Stream>> channel_;
    NVRBinaryProtocolDecoder decoder_;
    std::shared_ptr<HardwareDispatchHandler> dispatch_;
    LiveVideoSessionHandler session_;
    asio::steady_timer firstFrameTimer_;
    std::chrono::steady_clock::duration firstFrameTimeout_;
    bool firstFrameSeen_ = false;
    bool streaming_ = false; // the request is out
    Logger logger_;
};

// Connects, builds the session and starts it; on the session's strand.
asio::awaitable<std::shared_ptr<LiveVideoSession2>> startSession(asio::any_io_executor strand,
                                                                 BinaryVideoEndpoint endpoint,
                                                                 std::shared_ptr<LiveVideoStreamReceiver> receiver) {
    // A request that cannot be written fails here, before any traffic.
    (void)binaryVideoRequest(endpoint.requestPath, hostAndPort(endpoint.host, endpoint.port), endpoint.authHeader);
    // Throws on failure; openBinaryVideoSession turns that into connectionFailed.
    auto socket = co_await connectTcp(strand, endpoint.host, endpoint.port, endpoint.timeouts.connect);
    if (!endpoint.tls) {
        auto channel = TcpVideoChannel::make(std::move(socket));
        auto connection = std::make_shared<VideoConnection<tcp::socket>>(strand, channel, endpoint, receiver);
        connection->start();
        // The connection is kept alive by its running coroutine, not by the returned session,
        // which reaches it only through the channel.
        co_return std::make_shared<LiveVideoSession2>(channel);
    }
    // The context is shared so that it outlives this coroutine frame; it is moved into the
    // connection.
    auto context = std::make_shared<asio::ssl::context>(platform::tls::makeClientContext());
    TlsStream stream(std::move(socket), *context);
    // Server name only for a host name: prepareConnection leaves it out for an address literal.
    auto report = platform::tls::prepareConnection(stream.native_handle(), *endpoint.tls, endpoint.host);
    auto channel = AsioVideoChannel<TlsStream>::make(std::move(stream));
    auto connection = std::make_shared<VideoConnection<TlsStream>>(strand, channel, endpoint, receiver);
    // Set before start(), so describe() sees the report from the first read onward.
    connection->tlsContext = std::move(context);
    connection->verifyReport = std::move(report);
    connection->start();
    co_return std::make_shared<LiveVideoSession2>(channel);
}

} // namespace

asio::awaitable<std::shared_ptr<LiveVideoSession2>>
openBinaryVideoSession(asio::any_io_executor executor, BinaryVideoEndpoint endpoint,
                       std::shared_ptr<LiveVideoStreamReceiver> receiver, Logger log) {
    // Built before endpoint is moved into startSession; the host is masked for the log.
    const std::string where =
        maskedForLogging(endpoint.host) + ":" + std::to_string(endpoint.port) + endpoint.requestPath;
    // Each session gets a new strand: sessions on a shared executor run in parallel, but each
    // session's handlers are serialized.
    asio::any_io_executor strand = asio::make_strand(executor);
    std::string description;
    try {
        // Errors thrown inside startSession while connecting land in the handlers below; failures
        // after start() go to the receiver instead.
        co_return co_await platform::detail::awaitOn(strand, startSession(strand, std::move(endpoint), receiver));
    } catch (const boost::system::system_error& error) {
        // Rethrown unchanged so that a cancellation is neither logged nor reported as a connection
        // failure.
        if (error.code() == asio::error::operation_aborted)
            throw; // the caller was cancelled
        description = error.code().message();
    } catch (const std::exception& error) {
        description = error.what();
    }
    log.w("TCP connect failed " + where + " error=" + description);
    throw NVRError::connectionFailed(description);
}

} // namespace nvr
