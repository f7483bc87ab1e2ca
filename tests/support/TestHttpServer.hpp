#pragma once

// An in-process HTTP/1.1 server for tests of anything that talks HTTP(S): it listens on 127.0.0.1 on an
// ephemeral port, runs on its own thread, answers each request with a scripted reply and records every
// request and connection.
//
//   testing_support::TestHttpServer server;                         // plain HTTP
//   testing_support::TestHttpServer tls(TestCertificates::shared().selfSignedIp);   // HTTPS
//   server.enqueue(ScriptedReply::text(200, "hello"));             // replies are used in order...
//   server.setDefaultReply(ScriptedReply::text(404, ""));          // ...then the default one
//   server.setHandler([](const RecordedRequest& r) { ... });       // or computed per request
//   ... client.execute({Method::get, server.url("/path")}) ...
//   server.requests()[0].headers, server.connectionCount()
//
// A reply can shape the bytes on the wire: chunked framing cut at chosen sizes, the raw reply written in
// pieces split at chosen offsets with a pause between them, a lying Content-Length, a connection dropped
// before or part way through the reply, a stall that never ends (until the server stops), bytes sent late on
// the idle connection after the reply, or (over TLS) a forged record in place of the rest of the reply. A reply
// can also be held back until the test releases it.
//
// `ReplyAndCloseServer` answers the request of each connection with bytes the test wrote and ends the
// connection at once: the reply (over TLS its records, and a close_notify when asked) and the FIN leave in one
// TCP segment, so the client reads the end of the connection together with the last byte of the reply.
//
// `StallingListener` is a port that never answers: it either accepts connections and then neither reads
// nor writes (a TLS handshake or a response that never comes), or never completes the TCP handshake at all
// (its accept queue is full), for connect and read time-out tests.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestCertificates.hpp"

namespace testing_support {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers; // in the order received, names as spelt
    std::string rawHead;                                      // request line and header lines, up to the blank line
    std::string body;
    std::size_t connectionIndex = 0; // 1 for the first accepted connection, 2 for the next...
    std::string serverName;          // the TLS SNI name the client sent on this connection ("" for none)

    // First value of a header, name compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
};

struct ScriptedReply {
    enum class Action {
        reply,          // send the reply as scripted
        dropConnection, // close the connection without answering
        stall,          // never answer; hold the connection open until the client closes it
    };
    enum class Framing {
        contentLength, // "Content-Length" of the body (or of `declaredLength`)
        chunked,       // "Transfer-Encoding: chunked", cut by `chunkSizes`
        untilClose,    // no length; the body ends when the server closes the connection
        none,          // no framing header at all and no body (for 204/304 and HEAD)
    };

    Action action = Action::reply;
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    Framing framing = Framing::contentLength;
    // Chunked: the sizes of the chunks, in order; what remains of the body forms one last chunk.
    std::vector<std::size_t> chunkSizes;
    // A Content-Length to announce instead of the body's size.
    std::optional<std::uint64_t> declaredLength;
    // Offsets into the raw reply (head included) at which a separate write starts. Chunked replies without
    // splits are written one chunk per write.
    std::vector<std::size_t> writeSplits;
    std::chrono::milliseconds delayBeforeHead{0};
    // Wait before the head until the test calls TestHttpServer::releaseHeldReplies() (at once when it already
    // has): requests that must overlap are all held until the test has seen each of them arrive.
    bool holdUntilReleased = false;
    std::chrono::milliseconds delayBetweenWrites{0};
    // Write only this many bytes of the raw reply, then close (drop) or hold the connection forever (stall).
    std::optional<std::size_t> dropAfterBytes;
    std::optional<std::size_t> stallAfterBytes;
    // Close the connection after this reply (adds "Connection: close").
    bool closeAfterReply = false;
    // Bytes to send verbatim instead of the reply built from the fields above (for malformed replies).
    std::optional<std::string> raw;
    // Bytes written in a write of their own once the reply is out and `delayBeforeLateBytes` has passed (a
    // late "408 Request Timeout", more body than announced); then the connection is closed when
    // `closeAfterLateBytes`, else it goes on serving requests.
    std::optional<std::string> lateBytes;
    std::chrono::milliseconds delayBeforeLateBytes{0};
    bool closeAfterLateBytes = false;
    // TLS only: after this many bytes of the reply, write a forged application-data record straight to the
    // TCP connection (a record the client cannot decrypt), then hold the connection open.
    std::optional<std::size_t> forgedTlsRecordAfterBytes;

    static ScriptedReply text(int status, std::string body, std::string contentType = "text/plain");
    static ScriptedReply chunked(std::string body, std::vector<std::size_t> chunkSizes);
    static ScriptedReply drop();
    static ScriptedReply stallForever();

    // The bytes this reply puts on the wire (before drops and stalls).
    std::string rawBytes() const;
};

class TestHttpServer {
public:
    // Plain HTTP.
    TestHttpServer();
    // HTTPS with the given certificate and key.
    explicit TestHttpServer(const TestCertificate& certificate);
    ~TestHttpServer();

    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const;
    bool isTls() const;
    // "http://127.0.0.1:<port>" + target (or https), and the same with another host name in the URL.
    std::string url(std::string_view target = "/") const;
    std::string url(std::string_view host, std::string_view target) const;

    void enqueue(ScriptedReply reply);
    void setDefaultReply(ScriptedReply reply);
    // Called (on the server's thread) for requests when no queued reply is left.
    void setHandler(std::function<ScriptedReply(const RecordedRequest&)> handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::size_t connectionCount() const;
    // Connections whose peer has gone or that the server closed.
    std::size_t closedConnectionCount() const;
    // Waits until at least `count` requests have arrived; false on time-out.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    bool waitForClosedConnections(std::size_t count,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;
    // Waits until `count` replies have been written in full (late bytes included); false on time-out.
    bool waitForReplies(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

    // Lets every reply held by `holdUntilReleased` go on, and every later one pass without waiting.
    void releaseHeldReplies();

    // Closes every connection and stops the thread. Called by the destructor.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

class ReplyAndCloseServer {
public:
    enum class Close {
        fin,                // TCP's FIN only: over TLS a close without close_notify
        closeNotifyThenFin, // TLS: close_notify, then the FIN
    };
    // Plain TCP when `certificate` is null; `close` must then be fin.
    ReplyAndCloseServer(std::string reply, Close close, const TestCertificate* certificate = nullptr);
    ~ReplyAndCloseServer();
    ReplyAndCloseServer(const ReplyAndCloseServer&) = delete;
    ReplyAndCloseServer& operator=(const ReplyAndCloseServer&) = delete;

    std::string url(std::string_view target = "/") const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class StallingListener {
public:
    enum class Mode {
        acceptAndStall, // completes TCP, then never reads or writes
        neverAccept,    // the accept queue is full: the TCP handshake never completes
    };
    explicit StallingListener(Mode mode);
    ~StallingListener();
    StallingListener(const StallingListener&) = delete;
    StallingListener& operator=(const StallingListener&) = delete;

    std::uint16_t port() const { return port_; }
    std::string url(bool https, std::string_view target = "/") const;
    std::size_t acceptedCount() const;

private:
    void acceptLoop();

    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::vector<int> fillers_;
    std::vector<int> accepted_;
    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::unique_ptr<std::thread> thread_;
};

} // namespace testing_support
