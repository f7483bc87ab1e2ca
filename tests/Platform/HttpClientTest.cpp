/*
 * Exercises the HTTP client end to end against local test servers. Each test builds a Client on
 * the fixture's two-thread EventLoopGroup, scripts what the server sends, runs a request coroutine
 * to its end with run, and then checks one of two things: the status, headers and body, or the
 * HttpError kind thrown. fetch is the common path: execute sends the request and resumes with the
 * head, then collect reads the body under a byte limit. The TestHttpServer records every request
 * and connection, so tests can check the bytes on the wire, connection reuse and closes.
 */
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "Platform/Http/Client.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestHttpServer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <future>
#include <random>
#include <thread>
#include <variant>

namespace {

using namespace std::chrono_literals;
using platform::http::Client;
using platform::http::ClientConfiguration;
using platform::http::HttpError;
using platform::http::Method;
using platform::http::Request;
using platform::http::Response;
using testing_support::ReplyAndCloseServer;
using testing_support::ScriptedReply;
using testing_support::StallingListener;
using testing_support::TestCertificates;
using testing_support::TestHttpServer;
using Kind = HttpError::Kind;
using Bytes = std::vector<std::uint8_t>;

struct Fetched {
    int status = 0;
    platform::http::Headers headers;
    std::string body;
};

// Runs one exchange the way most tests do. execute sends the request and resumes with status and
// headers, which are copied before collect reads the body up to limit. The client is taken by
// shared_ptr value, so the coroutine keeps it alive while suspended.
asio::awaitable<Fetched> fetch(std::shared_ptr<Client> client, Request request,
                               std::size_t limit = platform::http::defaultCollectLimit) {
    auto response = co_await client->execute(std::move(request));
    Fetched fetched;
    fetched.status = response.status();
    fetched.headers = response.headers();
    // Past limit this throws HttpError tooManyBytes, as CollectEnforcesTheByteLimit checks.
    auto body = co_await response.collect(limit);
    fetched.body.assign(body.begin(), body.end());
    co_return fetched;
}

Request get(std::string url) {
    Request request;
    request.url = std::move(url);
    return request;
}

// Compresses text in memory with zlib. A windowBits of 16 + 15 asks for a gzip header and trailer;
// plain 15 asks for the zlib wrapper that Content-Encoding deflate uses. The output is sized from
// deflateBound plus slack, so one deflate call with Z_FINISH ends the stream, and total_out then
// trims it.
std::string gzipOf(const std::string& text, bool gzipWrapper) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzipWrapper ? 16 + 15 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

class HttpClientTest : public ::testing::Test {
protected:
    // Every client runs on the fixture's two-thread group.
    std::shared_ptr<Client> makeClient(ClientConfiguration configuration = {}) {
        return std::make_shared<Client>(std::move(configuration), group);
    }

    // Blocks the test thread until the task ends on the group and returns its value. An exception
    // the task ends with reaches the caller, which errorOf relies on.
    template <class T> T run(asio::awaitable<T> task) { return testing_support::runOn(group, std::move(task)); }

    // The HttpError a task ends with; fails the test when it ends otherwise.
    template <class T> std::optional<HttpError> errorOf(asio::awaitable<T> task) {
        // nullopt comes back only after a failure has been recorded, so callers ASSERT_TRUE the
        // result before reading its kind.
        try {
            run(std::move(task));
            ADD_FAILURE() << "the request succeeded";
        } catch (const HttpError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "unexpected exception: " << error.what();
        }
        return std::nullopt;
    }

    platform::EventLoopGroup group{2};
    TestHttpServer server;
};

// Checks the request on the wire: the path and query go out exactly as given, %20 included, and
// Host carries the address and port. The caller's headers follow in the order added, and
// Content-Length comes from the two-byte body. Reply headers are looked up regardless of case, and
// a repeated field keeps both values in order.
TEST_F(HttpClientTest, SendsMethodTargetHostAndHeadersInOrderAndReadsTheReply) {
    auto client = makeClient();
    ScriptedReply reply = ScriptedReply::text(201, "created", "application/json");
    reply.headers.emplace_back("X-Extra", "one");
    reply.headers.emplace_back("x-extra", "two");
    server.enqueue(reply);

    Request request;
    request.method = Method::post;
    request.url = server.url("/vtnvr/storage/7?x=%20y");
    request.headers.add("Authorization", "Basic dTpw");
    request.headers.add("Content-Type", "application/json");
    request.body = Bytes{'{', '}'};
    auto fetched = run(fetch(client, request));

    EXPECT_EQ(fetched.status, 201);
    EXPECT_EQ(fetched.body, "created");
    EXPECT_EQ(fetched.headers.first("content-type"), "application/json");
    EXPECT_EQ(fetched.headers.values("X-EXTRA"), (std::vector<std::string>{"one", "two"}));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/vtnvr/storage/7?x=%20y");
    EXPECT_EQ(requests[0].body, "{}");
    // The whole head is compared, so the client sends no header lines beyond these.
    EXPECT_EQ(requests[0].rawHead, "POST /vtnvr/storage/7?x=%20y HTTP/1.1\r\n"
                                   "Host: 127.0.0.1:" +
                                       std::to_string(server.port()) +
                                       "\r\n"
                                       "Authorization: Basic dTpw\r\n"
                                       "Content-Type: application/json\r\n"
                                       "Content-Length: 2\r\n");
}

// One case for each way a body can end: a length, chunks, the close, a status or method without a
// body, and a head split across writes.
TEST_F(HttpClientTest, ReadsEveryBodyFraming) {
    const std::string text = "0123456789abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char* name;
        ScriptedReply reply;
        Method method;
        std::string expected;
    };
    auto chunkedMidChunk = ScriptedReply::chunked(text, {10, 10, 10});
    {
        // Writes that cut the wire bytes inside chunk sizes, data and trailing line breaks.
        auto raw = chunkedMidChunk.rawBytes();
        // start is the first byte after the head's empty line. With plain hex size lines, a
        // 10-byte chunk is "a\r\n", ten data bytes and "\r\n", 15 bytes in all. So start + 1 falls
        // inside the size line, start + 5 inside the data, start + 13 before its line break, start
        // + 15 before the next size line and start + 16 inside it.
        auto start = raw.find("\r\n\r\n") + 4;
        chunkedMidChunk.writeSplits = {start + 1, start + 5, start + 13, start + 15, start + 16, raw.size() - 3};
    }
    auto slowChunks = ScriptedReply::chunked(text, {1, 2, 3});
    // Chunks of one to three bytes arrive 5 ms apart, so the body takes many reads.
    slowChunks.delayBetweenWrites = 5ms;
    auto untilClose = ScriptedReply::text(200, text);
    untilClose.framing = ScriptedReply::Framing::untilClose;
    auto noContent = ScriptedReply::text(204, "", "");
    // A 204 with neither a length nor chunking must end at the head rather than wait for the
    // close.
    noContent.framing = ScriptedReply::Framing::none;
    auto headReply = ScriptedReply::text(200, "");
    // The head announces 1000 bytes but none follow; because the method is HEAD, the body must
    // still end empty at the head.
    headReply.declaredLength = 1000;
    headReply.framing = ScriptedReply::Framing::contentLength;
    auto splitHead = ScriptedReply::text(200, text);
    // The head itself arrives in four writes, so parsing it spans reads.
    splitHead.writeSplits = {1, 9, 20};
    splitHead.delayBetweenWrites = 2ms;

    const std::vector<Case> cases = {
        {"content length", ScriptedReply::text(200, text), Method::get, text},
        {"empty content length", ScriptedReply::text(200, ""), Method::get, ""},
        {"chunked split mid-chunk", chunkedMidChunk, Method::get, text},
        {"chunked with pauses", slowChunks, Method::get, text},
        {"until close", untilClose, Method::get, text},
        {"204 without framing", noContent, Method::get, ""},
        {"HEAD with a length", headReply, Method::head, ""},
        {"head cut in pieces", splitHead, Method::get, text},
    };
    // One client serves all cases in turn, so a case may run on a connection that the previous one
    // left in the pool.
    auto client = makeClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        Request request = get(server.url("/body"));
        request.method = c.method;
        auto fetched = run(fetch(client, request));
        EXPECT_EQ(fetched.status, c.reply.status);
        EXPECT_EQ(fetched.body, c.expected);
    }
}

TEST_F(HttpClientTest, KeepAliveReusesOneConnectionPerOrigin) {
    auto client = makeClient();
    for (int i = 0; i < 3; ++i) {
        server.enqueue(ScriptedReply::text(200, "reply " + std::to_string(i)));
        EXPECT_EQ(run(fetch(client, get(server.url("/n")))).body, "reply " + std::to_string(i));
    }
    // Three requests on one connection: the third is recorded on connection index 1, the only one
    // the server accepted.
    EXPECT_EQ(server.connectionCount(), 1u);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].connectionIndex, 1u);
}

// Each case gets a fresh server and client, so connectionCount covers that case alone. After a
// Connection: close reply, a body that ran to the close, or a body left unread, the second request
// must open a second connection.
TEST_F(HttpClientTest, ConnectionsThatCannotBeReusedAreNot) {
    struct Case {
        const char* name;
        ScriptedReply first;
        bool readBodyToEnd;
    };
    auto closing = ScriptedReply::text(200, "bye");
    closing.closeAfterReply = true;
    auto untilClose = ScriptedReply::text(200, "until close");
    untilClose.framing = ScriptedReply::Framing::untilClose;
    const std::vector<Case> cases = {
        {"Connection: close", closing, true},
        {"body delimited by the close", untilClose, true},
        // Larger than one read, so that it cannot arrive whole with the head (which frees the connection at once).
        {"body left unread", ScriptedReply::text(200, std::string(2u << 20, 'x')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer fresh;
        auto client = makeClient();
        fresh.enqueue(c.first);
        if (c.readBodyToEnd) {
            run(fetch(client, get(fresh.url("/1"))));
        } else {
            // Reads only the first piece of a 2 MiB body and returns, so the Response is dropped
            // with most of the body still on the wire.
            run([](std::shared_ptr<Client> client, std::string url) -> asio::awaitable<int> {
                auto response = co_await client->execute(get(url));
                co_await response.nextChunk();
                co_return response.status();
            }(client, fresh.url("/1")));
        }
        fresh.enqueue(ScriptedReply::text(200, "second"));
        EXPECT_EQ(run(fetch(client, get(fresh.url("/2")))).body, "second");
        EXPECT_EQ(fresh.connectionCount(), 2u);
    }
}

TEST_F(HttpClientTest, RetriesOnceOnANewConnectionWhenAKeptAliveOneWasClosedByTheServer) {
    auto client = makeClient();
    // The server closes right after a complete reply without saying so.
    auto first = ScriptedReply::text(200, "first");
    // The close comes right after the last byte of a complete reply, with no Connection: close to
    // warn the client.
    first.dropAfterBytes = first.rawBytes().size();
    server.enqueue(first);
    EXPECT_EQ(run(fetch(client, get(server.url("/1")))).body, "first");
    // Waiting until the server has seen the close makes the pooled connection stale before the
    // second request is made.
    ASSERT_TRUE(server.waitForClosedConnections(1));
    server.enqueue(ScriptedReply::text(200, "second"));
    EXPECT_EQ(run(fetch(client, get(server.url("/2")))).body, "second");
    EXPECT_EQ(server.connectionCount(), 2u);
    // The server records only the first request and the one sent again on the new connection.
    EXPECT_EQ(server.requestCount(), 2u);
}

// The server writes its reply and closes at once, so that the close arrives in the same read as the reply's last
// byte. A message whose framing tells where it ends is whole whatever the close after it looks like. A body that
// runs to the close ends there, over TLS with or without close_notify. A close before the end that the framing
// tells is the connection's end, never a failure of TLS.
TEST_F(HttpClientTest, AReplyEndsWhereItsFramingSaysWhateverCloseComesWithIt) {
    if (!TestCertificates::available()) {
        GTEST_SKIP() << "the openssl program is not installed";
    }
    const auto& certs = TestCertificates::shared();
    using Close = ReplyAndCloseServer::Close;
    struct End {
        const char* name;
        const testing_support::TestCertificate* certificate;
        Close close;
    };
    // The three ways the peer can end after its reply: a plain TCP FIN, TLS ended by FIN alone,
    // and TLS with close_notify first.
    const std::array<End, 3> ends = {{
        {"plain, FIN", nullptr, Close::fin},
        {"TLS, FIN without close_notify", &certs.selfSignedIp, Close::fin},
        {"TLS, close_notify and FIN", &certs.selfSignedIp, Close::closeNotifyThenFin},
    }};
    // The body read, or the kind of the failure, for each of `ends`.
    using Outcome = std::variant<std::string, Kind>;
    struct Case {
        const char* name;
        std::string reply;
        std::array<Outcome, 3> outcomes;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // A 200,000-byte body spans many reads and, over TLS, many records.
    const std::string large(200'000, 'L');
    // Each reply is written whole and then the connection is closed. outcomes lists, in the order
    // of ends, the expected body or failure kind. Replies framed by a length or by chunks end
    // where the framing says, and unframed replies end at the close. A cut before the framed end
    // is remoteClosed for plain and TLS alike.
    const std::vector<Case> cases = {
        {"length", ok + "Content-Length: 2\r\n\r\n[]", {"[]", "[]", "[]"}},
        {"length, Connection: close", ok + "Connection: close\r\nContent-Length: 2\r\n\r\n[]", {"[]", "[]", "[]"}},
        {"length, HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n[]", {"[]", "[]", "[]"}},
        {"length 0", ok + "Content-Length: 0\r\n\r\n", {"", "", ""}},
        {"large length", ok + "Content-Length: 200000\r\n\r\n" + large, {large, large, large}},
        {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n2\r\n[]\r\n0\r\n\r\n", {"[]", "[]", "[]"}},
        {"until the close, empty", ok + "Connection: close\r\n\r\n", {"", "", ""}},
        {"until the close", ok + "Connection: close\r\n\r\n[]", {"[]", "[]", "[]"}},
        {"until the close, HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n[]", {"[]", "[]", "[]"}},
        {"cut inside the length",
         ok + "Content-Length: 5\r\n\r\n[]",
         {Kind::remoteClosed, Kind::remoteClosed, Kind::remoteClosed}},
        {"cut inside a chunk",
         ok + "Transfer-Encoding: chunked\r\n\r\n5\r\n[]",
         {Kind::remoteClosed, Kind::remoteClosed, Kind::remoteClosed}},
        {"cut inside the head", ok + "Content-Le", {Kind::remoteClosed, Kind::remoteClosed, Kind::remoteClosed}},
    };
    for (const auto& c : cases) {
        for (std::size_t e = 0; e < ends.size(); ++e) {
            SCOPED_TRACE(std::string(c.name) + ", " + ends[e].name);
            ReplyAndCloseServer peer(c.reply, ends[e].close, ends[e].certificate);
            ClientConfiguration configuration;
            if (ends[e].certificate) {
                // Pinning the certificate's DER makes the client accept this self-signed
                // certificate.
                configuration.tls = platform::tls::TrustPolicy::pinned(ends[e].certificate->der);
            }
            auto client = makeClient(configuration);
            Outcome outcome;
            std::string seen;
            try {
                const auto fetched = run(fetch(client, get(peer.url("/x"))));
                EXPECT_EQ(fetched.status, 200);
                outcome = fetched.body;
                seen = std::to_string(fetched.body.size()) + " bytes: " + fetched.body.substr(0, 32);
            } catch (const HttpError& error) {
                outcome = error.kind();
                seen = error.debugDescription();
            }
            // Variant equality matches both the alternative and its value, so a body never equals
            // a failure kind; seen shows what arrived when they differ.
            EXPECT_TRUE(outcome == c.outcomes[e]) << seen;
        }
    }
}

// Exactly 1000 bytes pass and 1001 fail, both with a length and with chunks (999 + 1 against 500 +
// 500 + 1). An announced length over the limit fails on the head alone.
TEST_F(HttpClientTest, CollectEnforcesTheByteLimit) {
    const std::size_t limit = 1000;
    struct Case {
        const char* name;
        ScriptedReply reply;
        bool passes;
    };
    auto announcedOver = ScriptedReply::text(200, "");
    announcedOver.declaredLength = limit + 1;
    // Only the head goes out: the limit must fail from the announced length alone, not wait for a body.
    announcedOver.stallAfterBytes = announcedOver.rawBytes().size();
    const std::vector<Case> cases = {
        {"exact length", ScriptedReply::text(200, std::string(limit, 'a')), true},
        {"one over", ScriptedReply::text(200, std::string(limit + 1, 'a')), false},
        {"chunked exact", ScriptedReply::chunked(std::string(limit, 'b'), {999, 1}), true},
        {"chunked one over", ScriptedReply::chunked(std::string(limit + 1, 'b'), {500, 500, 1}), false},
        {"announced over before any byte", announcedOver, false},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.reply);
        if (c.passes) {
            // A passing body is exactly limit bytes long.
            EXPECT_EQ(run(fetch(client, get(server.url("/cap")), limit)).body.size(), limit);
        } else {
            auto error = errorOf(fetch(client, get(server.url("/cap")), limit));
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), Kind::tooManyBytes);
        }
    }
}

// collectErrorBody cuts a body at its limit rather than failing: 100 bytes with a limit of 10
// gives the first 10. When the connection drops after 16 of 100 announced bytes, it returns those
// 16 bytes instead of throwing.
TEST_F(HttpClientTest, ErrorBodiesAreReadUpToTheirLimitAndAFailureKeepsWhatArrived) {
    auto client = makeClient();
    auto read = [](std::shared_ptr<Client> client, std::string url, std::size_t limit) -> asio::awaitable<std::string> {
        auto response = co_await client->execute(get(url));
        auto body = co_await response.collectErrorBody(limit);
        co_return std::string(body.begin(), body.end());
    };
    server.enqueue(ScriptedReply::text(500, std::string(100, 'e')));
    EXPECT_EQ(run(read(client, server.url("/e"), 10)), std::string(10, 'e'));

    auto broken = ScriptedReply::text(403, R"({"message":"no"})");
    broken.declaredLength = 100;
    broken.dropAfterBytes = broken.rawBytes().size();
    server.enqueue(broken);
    EXPECT_EQ(run(read(client, server.url("/e"), 64 * 1024)), R"({"message":"no"})");
}

TEST_F(HttpClientTest, TransportFailuresHaveTheirOwnKinds) {
    boost::asio::io_context io;
    // Binding port 0 lets the system pick a free port, and closing the acceptor leaves nothing
    // listening there, so a connect is refused.
    boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto closedPort = closed.local_endpoint().port();
    closed.close();

    auto lying = ScriptedReply::text(200, "short");
    lying.declaredLength = 50;
    lying.dropAfterBytes = lying.rawBytes().size();
    ScriptedReply garbage;
    // A status of "2xx" is not a number, so the head cannot be parsed.
    garbage.raw = "HTTP/1.1 2xx Fine\r\n\r\n";

    struct Case {
        const char* name;
        std::optional<ScriptedReply> reply;
        std::string url;
        Kind kind;
    };
    // A refused connect, a close before or inside the reply, a head that cannot be parsed, and a
    // malformed URL or a scheme such as ftp each end with their own kind.
    const std::vector<Case> cases = {
        {"refused port", std::nullopt, "http://127.0.0.1:" + std::to_string(closedPort) + "/", Kind::connectionRefused},
        {"dropped before the reply", ScriptedReply::drop(), "", Kind::remoteClosed},
        {"lying Content-Length", lying, "", Kind::remoteClosed},
        {"malformed head", garbage, "", Kind::network},
        {"not a URL", std::nullopt, "http//nowhere", Kind::invalidURL},
        {"unsupported scheme", std::nullopt, "ftp://127.0.0.1/", Kind::invalidURL},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            server.enqueue(*c.reply);
        }
        // An empty url means the fixture's server.
        auto error = errorOf(fetch(client, get(c.url.empty() ? server.url("/f") : c.url)));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
    }
}

// Wildcard DNS services hand out names like these: the whole name is the host, not the address it begins with.
TEST_F(HttpClientTest, AHostNameThatBeginsLikeAnIPv4AddressIsTheHost) {
    const std::vector<std::string> names = {"10.0.0.5.nip.io", "127.0.0.1.example", "1.2.3.4x"};
    ClientConfiguration configuration;
    for (const auto& name : names) {
        configuration.addressOverrides.emplace_back(name, "127.0.0.1");
    }
    auto client = makeClient(configuration);
    const std::string port = std::to_string(server.port());
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        server.enqueue(ScriptedReply::text(200, "ok"));
        EXPECT_EQ(run(fetch(client, get("http://" + name + ":" + port + "/vtnvr"))).body, "ok");
    }
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(requests[i].target, "/vtnvr");
        EXPECT_EQ(requests[i].header("Host"), names[i] + ":" + port);
    }
}

// A CR LF or bare LF in a value, a space or colon in a name, or an empty name is refused with
// invalidRequest before anything is sent; the server never sees a connection.
TEST_F(HttpClientTest, HeaderFieldsThatWouldSplitTheRequestAreRefused) {
    auto client = makeClient();
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"X-Evil", "a\r\nInjected: yes"}, {"X-Evil", "a\nb"}, {"Bad Name", "v"}, {"", "v"}, {"X:Y", "v"}};
    for (const auto& [name, value] : fields) {
        SCOPED_TRACE(name + " = " + value);
        Request request = get(server.url("/"));
        request.headers.add(name, value);
        auto error = errorOf(fetch(client, request));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::invalidRequest);
    }
    EXPECT_EQ(server.connectionCount(), 0u);
}

TEST_F(HttpClientTest, EveryTimeOutEndsTheRequestWithItsKind) {
    // As the cases show, neverAccept leaves the TCP handshake unfinished. acceptAndStall accepts
    // but then neither answers a TLS handshake nor reads a request body.
    StallingListener neverAccepting(StallingListener::Mode::neverAccept);
    StallingListener stalling(StallingListener::Mode::acceptAndStall);
    auto midBody = ScriptedReply::text(200, std::string(1000, 'm'));
    // The last 500 bytes are held back, so the head and half of the 1000-byte body arrive and then
    // nothing more.
    midBody.stallAfterBytes = midBody.rawBytes().size() - 500;

    struct Case {
        const char* name;
        ClientConfiguration configuration;
        std::string url; // empty: the test server
        std::optional<ScriptedReply> reply;
        std::optional<std::chrono::milliseconds> deadline;
        std::optional<std::size_t> bodyBytes; // a request body, to fill the socket buffers
        Kind kind;
    };
    // Each configuration sets one time-out. none only clears the connect time-out, so in the
    // deadline cases the 150 ms per-request timeout must be what ends the request.
    ClientConfiguration connect;
    connect.connectTimeout = 150ms;
    ClientConfiguration read;
    read.readTimeout = 150ms;
    ClientConfiguration write;
    write.writeTimeout = 200ms;
    ClientConfiguration none;
    none.connectTimeout.reset();

    // The 16 MiB PUT body fills the socket buffers of a peer that never reads, so the write stalls
    // until writeTimeout fires.
    const std::vector<Case> cases = {
        {"TCP handshake never completes", connect, neverAccepting.url(false), std::nullopt, std::nullopt, std::nullopt,
         Kind::connectTimeout},
        {"TLS handshake never answered", connect, stalling.url(true), std::nullopt, std::nullopt, std::nullopt,
         Kind::connectTimeout},
        {"no response head", read, "", ScriptedReply::stallForever(), std::nullopt, std::nullopt, Kind::readTimeout},
        {"body stops part way", read, "", midBody, std::nullopt, std::nullopt, Kind::readTimeout},
        {"request never read", write, stalling.url(false), std::nullopt, std::nullopt, 16u << 20, Kind::writeTimeout},
        {"deadline before the head", none, "", ScriptedReply::stallForever(), 150ms, std::nullopt,
         Kind::deadlineExceeded},
        {"deadline inside the body", none, "", midBody, 150ms, std::nullopt, Kind::deadlineExceeded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply) {
            server.enqueue(*c.reply);
        }
        auto client = makeClient(c.configuration);
        Request request = get(c.url.empty() ? server.url("/t") : c.url);
        request.timeout = c.deadline;
        if (c.bodyBytes) {
            request.method = Method::put;
            request.body = Bytes(*c.bodyBytes, 0x55);
        }
        auto error = errorOf(fetch(client, request));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind) << error->debugDescription();
    }
}

TEST_F(HttpClientTest, CancellingTheTaskMidBodyClosesTheConnection) {
    auto client = makeClient();
    auto reply = ScriptedReply::text(200, std::string(1000, 'c'));
    // Half the body is held back, so the task reads its first chunk and then waits for more.
    reply.stallAfterBytes = reply.rawBytes().size() - 500;
    server.enqueue(reply);

    std::promise<std::exception_ptr> ended;
    std::promise<void> firstChunk;
    auto task = [](std::shared_ptr<Client> client, std::string url,
                   std::promise<void>* first) -> asio::awaitable<void> {
        auto response = co_await client->execute(get(url));
        co_await response.nextChunk();
        // The promise tells the test thread the body has started, so cancel lands while the task
        // waits inside the body.
        first->set_value();
        while (co_await response.nextChunk()) {
        }
    };
    auto handle = platform::spawn(group.executor(), task(client, server.url("/c"), &firstChunk),
                                  [&](std::exception_ptr error) { ended.set_value(error); });
    firstChunk.get_future().wait();
    handle.cancel();

    auto error = ended.get_future().get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        EXPECT_EQ(httpError.kind(), Kind::cancelled);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an HttpError: " << other.what();
    }
    // The half-read connection is closed, not returned to the pool.
    EXPECT_TRUE(server.waitForClosedConnections(1));
}

TEST_F(HttpClientTest, CancellingTheTaskWhileWaitingForTheHeadFailsWithCancelled) {
    auto client = makeClient();
    server.enqueue(ScriptedReply::stallForever());
    std::promise<std::exception_ptr> ended;
    auto handle = platform::spawn(group.executor(), fetch(client, get(server.url("/s"))),
                                  [&](std::exception_ptr error) { ended.set_value(error); });
    // Waiting until the server has the request makes cancel land while the task waits for a head
    // that never comes.
    ASSERT_TRUE(server.waitForRequests(1));
    handle.cancel();
    auto error = ended.get_future().get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        EXPECT_EQ(httpError.kind(), Kind::cancelled);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "not an HttpError: " << other.what();
    }
    EXPECT_TRUE(server.waitForClosedConnections(1));
}

// Cancellations that land anywhere in a request: before the head, inside a read of the body, as a read ends.
// Each operation ends with its result or with HttpError(cancelled). A cancellation that arrives as an
// operation ends must not be lost: the task would take the result and then fail at its next await with
// Asio's bare operation_aborted instead.
TEST_F(HttpClientTest, EveryCancelledOperationEndsAsHttpErrorCancelled) {
    auto client = makeClient();
    // A slow body: 300 chunks, each a write of its own, so that a body takes many reads and hops.
    auto reply = ScriptedReply::chunked(std::string(300 * 16, 's'), std::vector<std::size_t>(299, 16));
    // Every request gets this reply without one being enqueued for it.
    server.setDefaultReply(reply);

    enum class Read { chunks, collect, errorBody };
    auto task = [](std::shared_ptr<Client> client, std::string url, Read read) -> asio::awaitable<void> {
        auto response = co_await client->execute(get(url));
        switch (read) {
        case Read::chunks:
            while (co_await response.nextChunk()) {
            }
            break;
        case Read::collect:
            co_await response.collect();
            break;
        case Read::errorBody:
            co_await response.collectErrorBody();
            break;
        }
    };
    struct Outcomes {
        std::mutex mutex;
        int finished = 0, cancelled = 0;
        std::vector<std::string> others;
    } outcomes;
    // Completion handlers run on both group threads, so the counts are kept under the mutex; each
    // call adds to exactly one of the three.
    auto record = [&outcomes](std::exception_ptr error) {
        std::lock_guard lock(outcomes.mutex);
        if (!error) {
            ++outcomes.finished;
            return;
        }
        try {
            std::rethrow_exception(error);
        } catch (const HttpError& httpError) {
            if (httpError.kind() == Kind::cancelled)
                ++outcomes.cancelled;
            else
                outcomes.others.push_back(httpError.debugDescription());
        } catch (const std::exception& other) {
            outcomes.others.push_back(std::string("not an HttpError: ") + other.what());
        }
    };

    // A fixed seed repeats the same read modes and delays on every run.
    std::mt19937 random(35);
    constexpr int rounds = 100, perRound = 10;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::promise<void>> ended(perRound);
        std::vector<platform::TaskHandle> handles;
        for (int i = 0; i < perRound; ++i) {
            handles.push_back(platform::spawn(group.executor(),
                                              task(client, server.url("/slow"), static_cast<Read>(random() % 3)),
                                              [&record, done = &ended[i]](std::exception_ptr error) {
                                                  record(error);
                                                  done->set_value();
                                              }));
        }
        for (auto& handle : handles) {
            // A random wait of up to 800 µs before each cancel spreads the cancellations over the
            // request: before the head, inside the body, or as a read ends.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 800));
            handle.cancel();
        }
        // Each callback writes through a pointer into this round's ended, so the round waits for
        // all ten before the vector is destroyed.
        for (auto& done : ended) {
            done.get_future().wait();
        }
    }
    // Finished tasks count too, since a cancel may come after a task ends; no task may end in any
    // third way.
    EXPECT_EQ(outcomes.finished + outcomes.cancelled + static_cast<int>(outcomes.others.size()), rounds * perRound);
    EXPECT_GT(outcomes.cancelled, 0);
    EXPECT_TRUE(outcomes.others.empty()) << outcomes.others.size() << " ended otherwise, first: "
                                         << (outcomes.others.empty() ? "" : outcomes.others.front());
}

TEST_F(HttpClientTest, ShutdownFailsRequestsInFlightAndEveryLaterOne) {
    auto client = makeClient();
    // The first exchange leaves an idle pooled connection. The second request stalls, and
    // waitForRequests(2) makes sure it is in flight when shutdown runs.
    server.enqueue(ScriptedReply::text(200, "pooled"));
    run(fetch(client, get(server.url("/p"))));
    server.enqueue(ScriptedReply::stallForever());

    std::promise<std::exception_ptr> ended;
    auto handle = platform::spawn(group.executor(), fetch(client, get(server.url("/s"))),
                                  [&](std::exception_ptr error) { ended.set_value(error); });
    ASSERT_TRUE(server.waitForRequests(2));
    run(client->shutdown());
    EXPECT_TRUE(client->isShutDown());

    auto error = ended.get_future().get();
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const HttpError& httpError) {
        EXPECT_EQ(httpError.kind(), Kind::clientShutDown);
    }
    auto later = errorOf(fetch(client, get(server.url("/later"))));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->kind(), Kind::clientShutDown);
    EXPECT_TRUE(server.waitForClosedConnections(1));
    // Only the pooled and the stalled request reached the server; the one made after shutdown
    // failed without being sent.
    EXPECT_EQ(server.requestCount(), 2u);
    client->shutdownNow(); // twice is fine
}

// Bodies are inflated only when decompression is on and Content-Encoding names gzip or deflate;
// otherwise the compressed bytes come back untouched. The deflate case uses the zlib wrapper,
// since gzipWrapper is false there.
TEST_F(HttpClientTest, CompressedBodiesAreInflatedOnlyWhenEnabled) {
    std::string text;
    for (int i = 0; i < 20000; ++i) {
        text += "line " + std::to_string(i) + "\n";
    }
    struct Case {
        const char* name;
        bool decompression;
        const char* encoding;
        bool gzipWrapper;
        bool expectInflated;
    };
    const std::vector<Case> cases = {
        {"gzip enabled", true, "gzip", true, true},
        {"deflate enabled", true, "deflate", false, true},
        {"gzip disabled", false, "gzip", true, false},
        {"identity enabled", true, nullptr, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClientConfiguration configuration;
        configuration.decompression = c.decompression;
        auto client = makeClient(configuration);
        std::string compressed = gzipOf(text, c.gzipWrapper);
        // The compressed stream is cut into pieces, so inflation runs over several inputs.
        auto reply = ScriptedReply::chunked(compressed, {7, 100, 3000});
        if (c.encoding) {
            reply.headers.emplace_back("Content-Encoding", c.encoding);
        }
        server.enqueue(reply);
        auto body = run(fetch(client, get(server.url("/z")))).body;
        EXPECT_EQ(body, c.expectInflated ? text : compressed);
    }
}

TEST_F(HttpClientTest, InflatedBytesCountTowardsTheLimit) {
    ClientConfiguration configuration;
    configuration.decompression = true;
    auto client = makeClient(configuration);
    // 4 MiB of one repeated byte compresses to a small body under the 1 MiB limit, so only the
    // inflated size can pass it.
    auto reply = ScriptedReply::text(200, gzipOf(std::string(4u << 20, 'x'), true));
    reply.headers.emplace_back("Content-Encoding", "gzip");
    server.enqueue(reply);
    auto error = errorOf(fetch(client, get(server.url("/bomb")), 1u << 20));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Kind::tooManyBytes);
}

} // namespace

namespace {

// A reply made only of raw bytes, sent exactly as written.
ScriptedReply rawReply(std::string bytes) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

// 204 and 304 end at the empty line even when they announce a length or chunks. The 1xx interim
// replies are skipped along with their headers, so the 200 after them is the answer.
TEST_F(HttpClientTest, BodilessStatusesEndAtTheEmptyLineWhateverTheirFramingSays) {
    struct Case {
        const char* name;
        ScriptedReply reply;
        int status;
    };
    const std::vector<Case> cases = {
        {"204 with a length", rawReply("HTTP/1.1 204 No Content\r\nContent-Length: 1234\r\n\r\n"), 204},
        {"304 with a length", rawReply("HTTP/1.1 304 Not Modified\r\nContent-Length: 1234\r\n\r\n"), 304},
        {"304 with a chunked body",
         rawReply("HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"), 304},
        {"interim responses before the answer",
         rawReply("HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                  "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"),
         200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer fresh;
        auto client = makeClient();
        fresh.enqueue(c.reply);
        Request request = get(fresh.url("/nothing"));
        // A client that waits for the announced body runs into this (or its read time-out) instead of answering.
        request.timeout = 60s;
        auto fetched = run(fetch(client, request));
        EXPECT_EQ(fetched.status, c.status);
        EXPECT_EQ(fetched.body, c.status == 200 ? "ok" : "");
        EXPECT_FALSE(fetched.headers.contains("X-Interim"));
        // Whatever the server sent past the empty line is not taken for the next answer.
        fresh.enqueue(ScriptedReply::text(200, "second"));
        EXPECT_EQ(run(fetch(client, get(fresh.url("/second")))).body, "second");
    }
}

// Trailers after the last chunk are not merged into the headers. The set read before the body
// equals the set read after, and holds only Transfer-Encoding and X-Head.
TEST_F(HttpClientTest, TrailersNeverChangeTheHead) {
    auto client = makeClient();
    server.enqueue(rawReply("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: 1\r\n\r\n"
                            "5\r\nhello\r\n0\r\nX-Trailer-One: a\r\nX-Trailer-Two: b\r\n\r\n"));
    auto read = [](std::shared_ptr<Client> client, std::string url) -> asio::awaitable<std::pair<bool, std::string>> {
        auto response = co_await client->execute(get(url));
        const auto before = response.headers();
        std::string body;
        while (auto chunk = co_await response.nextChunk()) {
            body.append(chunk->begin(), chunk->end());
        }
        co_return std::pair{before == response.headers() && response.headers().size() == 2, body};
    };
    auto [unchanged, body] = run(read(client, server.url("/t")));
    EXPECT_TRUE(unchanged);
    EXPECT_EQ(body, "hello");
}

TEST_F(HttpClientTest, ChunkDataMustEndWithALineBreak) {
    auto client = makeClient();
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const std::string& chunks : {std::string("5\r\nhelloXY0\r\n\r\n"), std::string("5\r\nhello\rX0\r\n\r\n")}) {
        SCOPED_TRACE(chunks);
        auto reply = rawReply(head + chunks);
        // Cut inside the two bytes after the data as well: the check spans reads.
        reply.writeSplits = {head.size() + 8, head.size() + 9};
        server.enqueue(reply);
        auto error = errorOf(fetch(client, get(server.url("/c"))));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), Kind::network) << error->debugDescription();
    }
}

// The client drops caller-set Transfer-Encoding and Content-Length and writes its own framing:
// Content-Length 3 for the three-byte body, and nothing for a GET without one.
TEST_F(HttpClientTest, CallersCannotSetTheFraming) {
    auto client = makeClient();
    Request post = get(server.url("/post"));
    post.method = Method::post;
    post.headers.add("Transfer-Encoding", "chunked");
    post.headers.add("content-length", "99");
    post.body = Bytes{'a', 'b', 'c'};
    Request plain = get(server.url("/get"));
    plain.headers.add("transfer-encoding", "chunked");
    run(fetch(client, post));
    run(fetch(client, plain));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(requests[0].header("Content-Length"), "3");
    EXPECT_EQ(requests[0].body, "abc");
    EXPECT_EQ(requests[1].header("Transfer-Encoding"), std::nullopt);
    EXPECT_EQ(requests[1].header("Content-Length"), std::nullopt);
}

// Bytes a server sends beyond a response are never taken for the answer to a later request.
TEST_F(HttpClientTest, AConnectionThatDeliveredMoreThanItsResponseIsNotReused) {
    auto lateTimeout = ScriptedReply::text(200, "first");
    lateTimeout.lateBytes = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    lateTimeout.closeAfterLateBytes = true;
    auto lateBody = ScriptedReply::text(200, "first");
    lateBody.lateBytes = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale";
    struct Case {
        const char* name;
        ScriptedReply first;
        std::string firstBody;
    };
    // Extra bytes reach the client in three ways: written later to the idle connection, in the
    // same write as the reply, or after a 204 that has no body.
    const std::vector<Case> cases = {
        {"a 408 sent on the idle connection, then closed", lateTimeout, "first"},
        {"a reply sent on the idle connection", lateBody, "first"},
        {"more body than announced, in one write",
         rawReply("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirstHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"),
         "first"},
        {"bytes after a 204",
         rawReply("HTTP/1.1 204 No Content\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstale"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer fresh;
        auto client = makeClient();
        fresh.enqueue(c.first);
        EXPECT_EQ(run(fetch(client, get(fresh.url("/1")))).body, c.firstBody);
        // Waiting until the reply has been sent lets the late bytes go out before the second
        // request.
        ASSERT_TRUE(fresh.waitForReplies(1));
        fresh.enqueue(ScriptedReply::text(200, "second"));
        auto second = run(fetch(client, get(fresh.url("/2"))));
        EXPECT_EQ(second.status, 200);
        EXPECT_EQ(second.body, "second");
        // The second answer came on a new connection.
        EXPECT_EQ(fresh.connectionCount(), 2u);
        EXPECT_EQ(fresh.requestCount(), 2u);
    }
}

// Several pooled connections that the server closed at once (its keep-alive time-out is shorter than ours):
// none of them is used again, and no request fails for them.
TEST_F(HttpClientTest, PooledConnectionsClosedByTheServerAreNeverUsedAgain) {
    constexpr int parallel = 4;
    server.setHandler([](const testing_support::RecordedRequest&) {
        auto reply = ScriptedReply::text(200, "burst");
        // Held back until every request has arrived: none is answered while another is still to be sent, so
        // each has a connection of its own.
        reply.holdUntilReleased = true;
        // Closed right after a complete reply without saying so.
        reply.dropAfterBytes = reply.rawBytes().size();
        return reply;
    });
    auto client = makeClient();
    std::vector<std::future<Fetched>> pending;
    for (int i = 0; i < parallel; ++i) {
        pending.push_back(asio::co_spawn(group.executor(), fetch(client, get(server.url("/b"))), asio::use_future));
    }
    // The result is taken before release and asserted after it, so a failed wait still frees the
    // held replies instead of leaving four requests stuck.
    const bool allArrived = server.waitForRequests(parallel);
    server.releaseHeldReplies();
    ASSERT_TRUE(allArrived) << "the requests did not all arrive while none was answered";
    for (auto& future : pending) {
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(future.get().body, "burst");
    }
    // Waiting until the server has seen every close makes all pooled connections stale before the
    // next requests.
    ASSERT_TRUE(server.waitForClosedConnections(server.connectionCount()));
    const std::size_t burstConnections = server.connectionCount();
    EXPECT_EQ(burstConnections, static_cast<std::size_t>(parallel));

    server.setHandler([](const testing_support::RecordedRequest&) { return ScriptedReply::text(200, "after"); });
    for (int i = 0; i < parallel; ++i) {
        EXPECT_EQ(run(fetch(client, get(server.url("/a")))).body, "after");
    }
    // The four later requests, one at a time, share a single new connection; none of them went to
    // a closed one.
    EXPECT_EQ(server.connectionCount(), burstConnections + 1);
    EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(2 * parallel));
}

} // namespace
