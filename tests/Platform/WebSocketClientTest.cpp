/*
 * Drives the WebSocket client against a local test server, over plain TCP and over TLS with a
 * self-signed certificate. The cases cover round trips, server closes, size caps, upgrade answers,
 * header injection and pinned trust. withConnection and connectErrorKind run a connect on a fresh
 * io_context, then either hand the open client to a coroutine body or return the kind of
 * WebSocketError it threw. Cancellation tests spawn the operation as a task and drive the context
 * by hand until it waits on the server, then cancel it and check the error. A thread-pool case, an
 * inotify check on the certificate store and typed connect failures close the file.
 */
#include "Platform/WebSocket/WebSocketClient.hpp"

#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Async/Task.hpp"
#include "support/AsyncTesting.hpp"
#include "support/TestCertificates.hpp"
#include "support/TestWebSocketServer.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::ws::ConnectOptions;
using platform::ws::Message;
using platform::ws::MessageKind;
using platform::ws::WebSocketClient;
using platform::ws::WebSocketError;
using testing_support::TestCertificates;
using testing_support::TestWebSocketServer;
using testing_support::WsFrame;

// Message payloads are bytes, so expected texts are compared through this copy.
std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

// Runs `body` with a connected client on a fresh io_context.
template <class T>
T withConnection(const std::string& url, ConnectOptions options,
                 std::function<asio::awaitable<T>(WebSocketClient&)> body) {
    // Each call gets its own context, so nothing left queued by one connection reaches the next
    // case.
    asio::io_context context;
    // The coroutine takes url, options and body as parameters rather than captures, so copies live
    // in its frame while it runs; the client is released when body returns.
    return testing_support::runOn(context,
                                  [](std::string url, ConnectOptions options,
                                     std::function<asio::awaitable<T>(WebSocketClient&)> body) -> asio::awaitable<T> {
                                      auto client = co_await WebSocketClient::connect(url, options);
                                      co_return co_await body(*client);
                                  }(url, std::move(options), std::move(body)));
}

// A connect that succeeds is recorded as a test failure, and network is then returned.
WebSocketError::Kind connectErrorKind(const std::string& url, ConnectOptions options = {}) {
    asio::io_context context;
    try {
        testing_support::runOn(context, [](std::string url, ConnectOptions options) -> asio::awaitable<int> {
            // The returned client is dropped at once, releasing any connection inside the
            // coroutine.
            co_await WebSocketClient::connect(url, options);
            co_return 0;
        }(url, std::move(options)));
    } catch (const WebSocketError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "connected to " << url;
    return WebSocketError::Kind::network;
}

// The parameter picks the transport: true runs each case over TLS against a self-signed
// certificate for the IP address, and those cases are skipped without openssl.
class WebSocketClientTransportTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (GetParam() && !TestCertificates::available()) {
            GTEST_SKIP() << "openssl is not installed";
        }
    }
    TestWebSocketServer::Options serverOptions() const {
        TestWebSocketServer::Options options;
        if (GetParam()) {
            options.tls = TestCertificates::shared().selfSignedIp;
        }
        return options;
    }
};

TEST_P(WebSocketClientTransportTest, RoundTripsTextAndBinaryWithHeadersAndPath) {
    auto options = serverOptions();
    // The echo server returns each message with its kind, so each next() pairs with the send
    // before it.
    options.echo = true;
    TestWebSocketServer server(options);

    ConnectOptions connect;
    connect.headers = {{"Authorization", "Bearer token-1"}};
    std::vector<std::uint8_t> binary = {0x01, 0x06, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0xff};
    auto echoed =
        withConnection<std::vector<Message>>(server.url("/vtnvr/ws/live?x=1"), connect,
                                             [binary](WebSocketClient& ws) -> asio::awaitable<std::vector<Message>> {
                                                 std::vector<Message> got;
                                                 co_await ws.sendText("hello");
                                                 got.push_back(*co_await ws.next());
                                                 co_await ws.sendBinary(binary);
                                                 got.push_back(*co_await ws.next());
                                                 // An empty binary message must still arrive as one,
                                                 // not vanish or end the messages.
                                                 co_await ws.sendBinary({});
                                                 got.push_back(*co_await ws.next());
                                                 co_await ws.close(platform::ws::closeCode::normal);
                                                 co_return got;
                                             });

    const std::vector<Message> expected = {
        {MessageKind::text, bytesOf("hello")}, {MessageKind::binary, binary}, {MessageKind::binary, {}}};
    EXPECT_EQ(echoed, expected);
    // One upgrade came, with path and query kept as written and the caller's header passed
    // through.
    ASSERT_EQ(server.upgrades().size(), 1u);
    EXPECT_EQ(server.upgrades()[0].target, "/vtnvr/ws/live?x=1");
    EXPECT_EQ(server.upgrades()[0].header("Authorization"), "Bearer token-1");
    // The server's record marks each frame as binary (true) or text (false), with its payload.
    EXPECT_EQ(server.received(),
              (std::vector<WsFrame>{{false, "hello"}, {true, std::string(binary.begin(), binary.end())}, {true, ""}}));
}

TEST_P(WebSocketClientTransportTest, ServerSeesTheGoingAwayCloseCode) {
    TestWebSocketServer server(serverOptions());
    withConnection<int>(server.url("/ws/live"), {}, [](WebSocketClient& ws) -> asio::awaitable<int> {
        co_await ws.close(platform::ws::closeCode::goingAway);
        co_return 0;
    });
    // The server may record the close after the client's close returns, so the test waits for it.
    ASSERT_TRUE(server.waitUntil([&] { return server.closeCode().has_value(); }));
    EXPECT_EQ(server.closeCode(), 1001);
}

TEST_P(WebSocketClientTransportTest, ServerCloseEndsTheMessagesAfterTheScriptedFrames) {
    auto options = serverOptions();
    // Two frames go out on connect, then a close with code 4000.
    options.sendOnConnect = {{true, std::string("\x01\x06\x00\x00", 4)}, {false, "text"}};
    options.closeAfterSending = 4000;
    TestWebSocketServer server(options);
    struct Outcome {
        std::vector<Message> messages;
        std::optional<platform::ws::CloseReason> reason;
    };
    auto outcome = withConnection<Outcome>(server.url(), {}, [](WebSocketClient& ws) -> asio::awaitable<Outcome> {
        Outcome outcome;
        // An empty result from next() marks the end of messages after the close, not an error.
        while (auto message = co_await ws.next()) {
            outcome.messages.push_back(*message);
        }
        outcome.reason = ws.closeReason();
        // Closing after the server did is harmless.
        co_await ws.close(platform::ws::closeCode::goingAway);
        co_return outcome;
    });
    const std::vector<Message> expected = {{MessageKind::binary, {0x01, 0x06, 0x00, 0x00}},
                                           {MessageKind::text, bytesOf("text")}};
    EXPECT_EQ(outcome.messages, expected);
    ASSERT_TRUE(outcome.reason);
    EXPECT_EQ(outcome.reason->code, 4000);
}

// The server answers our close reply by holding the connection open: the wait for its end is bounded by the
// request time-out, and the messages end as for any server close.
TEST_P(WebSocketClientTransportTest, ServerCloseThatNeverEndsTheConnectionEndsWithinTheTimeOut) {
    using namespace std::chrono_literals;
    auto options = serverOptions();
    options.sendOnConnect = {{false, "last"}};
    options.closeAndHold = 4001;
    struct Outcome {
        std::vector<Message> messages;
        std::optional<platform::ws::CloseReason> reason;
    };
    // The time-out that ends the wait for the close bounds the opening too (TCP, TLS and upgrade handshakes),
    // which the sanitizers on a busy machine can slow past any short limit. An opening that runs out of time
    // shows nothing about the close: it is tried again, on a fresh server, with twice the time.
    std::optional<TestWebSocketServer> server;
    std::optional<Outcome> outcome;
    // Tries 2, 4, 8, 16, 32 and 64 s: a failed opening at 64 s trips the 60 s assertion, so there
    // are six attempts at most.
    for (std::chrono::milliseconds timeout = 2s; !outcome; timeout *= 2) {
        // A fresh server each time, so connectionsEnded() below counts only the attempt that
        // opened.
        server.emplace(options);
        ConnectOptions connect;
        connect.requestTimeout = timeout;
        // Tells a failed opening, which must be a time-out and is retried, from a failure after
        // opening, which fails the test.
        bool opened = false;
        try {
            outcome = withConnection<Outcome>(server->url(), connect,
                                              [&opened](WebSocketClient& ws) -> asio::awaitable<Outcome> {
                                                  opened = true;
                                                  Outcome outcome;
                                                  while (auto message = co_await ws.next()) {
                                                      outcome.messages.push_back(*message);
                                                  }
                                                  outcome.reason = ws.closeReason();
                                                  co_return outcome;
                                              });
        } catch (const WebSocketError& error) {
            ASSERT_FALSE(opened) << "the open connection failed: " << error.what();
            ASSERT_EQ(error.kind(), WebSocketError::Kind::timedOut) << error.what();
            ASSERT_LT(timeout, 60s) << "the connection did not open even in " << timeout.count() << " ms";
        }
    }
    EXPECT_EQ(outcome->messages, (std::vector<Message>{{MessageKind::text, bytesOf("last")}}));
    ASSERT_TRUE(outcome->reason);
    EXPECT_EQ(outcome->reason->code, 4001);
    // The client answered the close before giving up on the connection.
    ASSERT_TRUE(server->waitUntil([&] { return server->closeCode().has_value(); }));
    EXPECT_EQ(server->closeCode(), 4001);
    // The client ended the held connection itself within the time-out, and the server saw that one
    // end.
    EXPECT_TRUE(server->waitUntil([&] { return server->connectionsEnded() == 1; }));
}

// The Host field names the host connected to, read as the HTTP client reads it: decoded, in lower case.
TEST_P(WebSocketClientTransportTest, TheHostFieldNamesTheHostConnectedTo) {
    TestWebSocketServer server(serverOptions());
    const std::string port = std::to_string(server.port());
    const std::string scheme = GetParam() ? "wss://" : "ws://";
    // The percent-escaped and the upper-case spellings reach the same server, and both must be
    // sent as "localhost:" plus the port.
    for (const std::string host : {"local%68ost", "LOCALHOST"}) {
        SCOPED_TRACE(host);
        EXPECT_NO_THROW(withConnection<int>(scheme + host + ":" + port + "/ws", {},
                                            [](WebSocketClient& ws) -> asio::awaitable<int> {
                                                co_await ws.close(platform::ws::closeCode::goingAway);
                                                co_return 0;
                                            }));
    }
    ASSERT_EQ(server.upgrades().size(), 2u);
    for (const auto& upgrade : server.upgrades()) {
        EXPECT_EQ(upgrade.header("Host"), "localhost:" + port);
    }
}

TEST_P(WebSocketClientTransportTest, UpgradeHeadersThatWouldSplitTheRequestAreRefusedBeforeConnecting) {
    TestWebSocketServer server(serverOptions());
    // Carriage return and line feed, a bare line feed and a NUL in values, a space in a name and
    // an empty name would each break a header line in the upgrade request.
    const std::vector<std::pair<std::string, std::string>> fields = {{"Authorization", "Bearer tok\r\nX-Injected: 1"},
                                                                     {"X-Evil", "a\nb"},
                                                                     {"X-Nul", std::string("a\0b", 3)},
                                                                     {"Bad Name", "v"},
                                                                     {"", "v"}};
    for (const auto& field : fields) {
        SCOPED_TRACE(field.first);
        ConnectOptions connect;
        // A valid field comes first, so the bad one must be found even when it is not the first.
        connect.headers = {{"X-Fine", "1"}, field};
        EXPECT_EQ(connectErrorKind(server.url(), connect), WebSocketError::Kind::invalidRequest);
    }
    // No TCP connection reached the server, so every refusal came before connecting.
    EXPECT_EQ(server.connectionsAccepted(), 0u);
}

// A message of exactly the limit passes; one byte more fails the read and ends the connection.
TEST_P(WebSocketClientTransportTest, MessagesAboveTheSizeCapAreRejected) {
    constexpr std::size_t kCap = 1024;
    struct Case {
        std::size_t size;
        bool accepted;
    };
    // Exactly the cap, one byte over it, and 64 times it.
    for (const Case& c : std::vector<Case>{{kCap, true}, {kCap + 1, false}, {kCap * 64, false}}) {
        SCOPED_TRACE(c.size);
        auto options = serverOptions();
        options.sendOnConnect = {{true, std::string(c.size, 'x')}};
        TestWebSocketServer server(options);
        ConnectOptions connect;
        connect.maxMessageSize = kCap;
        std::optional<WebSocketError::Kind> failure;
        // Stays zero when the read throws.
        std::size_t received = 0;
        try {
            received = withConnection<std::size_t>(server.url(), connect,
                                                   [](WebSocketClient& ws) -> asio::awaitable<std::size_t> {
                                                       auto message = co_await ws.next();
                                                       co_return message ? message->data.size() : 0;
                                                   });
        } catch (const WebSocketError& error) {
            failure = error.kind();
        }
        if (c.accepted) {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(received, c.size);
        } else {
            EXPECT_EQ(failure, WebSocketError::Kind::messageTooBig);
        }
    }
}

// Each operation waits on a server that never lets it finish: cancelling the task ends it, and every one
// ends with the client's own cancelled error, never Asio's bare operation_aborted.
asio::awaitable<void> connectOnly(std::string url, bool* waiting) {
    *waiting = true;
    // The server leaves the upgrade unanswered, so this connect waits until cancelled.
    co_await WebSocketClient::connect(url);
}

asio::awaitable<void> readFromSilentServer(std::string url, bool* waiting) {
    auto ws = co_await WebSocketClient::connect(url);
    *waiting = true;
    // The server sends nothing, so this read waits until cancelled; getting past it is a failure.
    co_await ws->next();
    ADD_FAILURE() << "a message arrived from a silent server";
}

asio::awaitable<void> writeMoreThanTheServerTakes(std::string url, bool* waiting) {
    auto ws = co_await WebSocketClient::connect(url);
    // Far more than the socket buffers of both ends hold, toward a server that reads nothing.
    std::vector<std::uint8_t> bytes(64 * 1024 * 1024, 0x5a);
    *waiting = true;
    // 64 MiB fills the socket buffers of both ends, so the write waits for room that never comes.
    co_await ws->sendBinary(std::move(bytes));
    ADD_FAILURE() << "a server that reads nothing took the whole message";
}

asio::awaitable<void> closeWithoutAnswer(std::string url, bool* waiting) {
    auto ws = co_await WebSocketClient::connect(url);
    *waiting = true;
    // A server that reads nothing never sees the close frame, so the close waits for an answer.
    co_await ws->close(platform::ws::closeCode::normal);
    ADD_FAILURE() << "a server that reads nothing answered the close";
}

TEST_P(WebSocketClientTransportTest, CancellingAnOperationEndsItWithTheCancelledError) {
    using namespace std::chrono_literals;
    struct Case {
        std::string name;
        // Each operation takes the URL and a flag it sets once it is about to wait on the server.
        asio::awaitable<void> (*operation)(std::string, bool*);
        // The server does not answer the upgrade.
        bool holdUpgrade;
        // The server reads nothing after the upgrade; otherwise it reads, and so sees the connection end.
        bool deaf;
    };
    const std::vector<Case> cases = {
        {"connect, in the upgrade", connectOnly, true, false},
        {"read", readFromSilentServer, false, false},
        {"write", writeMoreThanTheServerTakes, false, true},
        {"close", closeWithoutAnswer, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = serverOptions();
        options.holdUpgrade = c.holdUpgrade;
        if (c.deaf) {
            // The script pauses for a day first, so the server reads nothing on that connection.
            options.connectionScripts = {{testing_support::WsStep::pause(24h)}};
        }
        TestWebSocketServer server(options);
        asio::io_context context;
        std::exception_ptr outcome;
        bool done = false;
        bool waiting = false;
        auto handle =
            platform::spawn(context.get_executor(), c.operation(server.url(), &waiting), [&](std::exception_ptr error) {
                outcome = error;
                done = true;
            });
        // Runs the client until `ready`; at most a minute.
        auto driveUntil = [&](const std::function<bool()>& ready) {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!done && !ready() && std::chrono::steady_clock::now() < limit) {
                // Each step runs at most one handler or waits 10 ms, so the deadline and ready are
                // rechecked often.
                context.run_one_for(std::chrono::milliseconds(10));
            }
            return ready();
        };
        ASSERT_TRUE(driveUntil([&] { return waiting; })) << "the operation did not begin";
        // For connect, waiting only means the call began, so the test also waits for the upgrade
        // request to reach the server.
        if (c.holdUpgrade) {
            ASSERT_TRUE(driveUntil([&] { return !server.upgrades().empty(); })) << "no upgrade request came";
        }
        // Everything that could run has run: the operation now waits on the server.
        while (context.poll() > 0) {
        }
        // An operation that already ended would make the cancellation test nothing.
        ASSERT_FALSE(done);
        handle.cancel();
        // Each step may wait 20 s for a handler; a step that runs none ends the loop, and the
        // assertion then reports the hang.
        while (!done && context.run_one_for(std::chrono::seconds(20)) > 0) {
        }
        ASSERT_TRUE(done) << "the operation did not end after cancellation";
        try {
            // The task must end with a WebSocketError of kind cancelled; any other exception fails
            // the case.
            std::rethrow_exception(outcome);
        } catch (const WebSocketError& error) {
            EXPECT_EQ(error.kind(), WebSocketError::Kind::cancelled) << error.what();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "ended with another error: " << error.what();
        }
        // Only a server that reads can see the connection end; the deaf ones are not checked.
        if (!c.deaf) {
            EXPECT_TRUE(server.waitUntil([&] { return server.connectionsEnded() == 1; }))
                << "the connection outlived the cancelled operation";
        }
    }
}

// What a task ended with: the kind of its WebSocketError; nothing when it ended otherwise (reported).
std::optional<WebSocketError::Kind> webSocketErrorKind(const std::exception_ptr& outcome) {
    // Rethrows the stored exception to sort it by type; one of another type is reported and gives
    // no kind.
    try {
        std::rethrow_exception(outcome);
    } catch (const WebSocketError& error) {
        return error.kind();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "ended with another error: " << error.what();
    }
    return std::nullopt;
}

// A send cancelled as soon as it has begun, toward a server that reads nothing, while a read waits beside it. The
// socket takes the first pieces of the message at once, so the cancellation comes while one piece's completion is
// queued, between two steps of the write; it must end the send all the same (the safety net is a minute, far above
// any step), with the cancelled error, and end the connection: the read ends, and so does any later operation.
TEST_P(WebSocketClientTransportTest, ASendCancelledAsItBeginsEndsWithTheCancelledError) {
    using namespace std::chrono_literals;
    struct Case {
        std::string name;
        bool text;
        std::size_t size;
    };
    // Both message kinds at 64 MiB and at 4 MiB.
    const std::vector<Case> cases = {{"binary, 64 MiB", false, 64u << 20},
                                     {"text, 64 MiB", true, 64u << 20},
                                     {"binary, 4 MiB", false, 4u << 20},
                                     {"text, 4 MiB", true, 4u << 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = serverOptions();
        // The server reads nothing, so the send stalls once the socket buffers fill.
        options.connectionScripts = {{testing_support::WsStep::pause(24h)}};
        TestWebSocketServer server(options);
        asio::io_context context;
        // The connect completes first; the client then lives outside any task, and both tasks
        // share it.
        auto client = testing_support::runOn(context, WebSocketClient::connect(server.url()));

        struct Task {
            bool started = false;
            bool done = false;
            std::exception_ptr outcome;
            platform::TaskHandle handle;
        };
        // Spawns the body on the shared context; the completion records how the task ended.
        auto start = [&context](Task& task, asio::awaitable<void> body) {
            task.handle = platform::spawn(context.get_executor(), std::move(body), [&task](std::exception_ptr error) {
                task.outcome = error;
                task.done = true;
            });
        };
        // Coroutine lambdas without captures: the client and the flag reach the frame as
        // arguments.
        auto read = [](WebSocketClient& ws, bool* started) -> asio::awaitable<void> {
            *started = true;
            co_await ws.next();
        };
        auto send = [](WebSocketClient& ws, bool text, std::size_t size, bool* started) -> asio::awaitable<void> {
            // The payload is built before started is set, so the cancellation follows the start of
            // the send, not the allocation.
            std::string payload(size, 'z');
            *started = true;
            if (text) {
                co_await ws.sendText(std::move(payload));
            } else {
                co_await ws.sendBinary(std::vector<std::uint8_t>(payload.begin(), payload.end()));
            }
        };
        // One minute shared by every wait in this case.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        auto driveUntil = [&](const std::function<bool()>& ready) {
            while (!ready() && std::chrono::steady_clock::now() < limit) {
                context.run_one_for(10ms);
            }
            return ready();
        };
        Task reader;
        Task sender;
        // The read must already be waiting when the send starts, so its fate shows what the
        // cancelled send did to the connection.
        start(reader, read(*client, &reader.started));
        ASSERT_TRUE(driveUntil([&] { return reader.started; }));
        start(sender, send(*client, c.text, c.size, &sender.started));
        ASSERT_TRUE(driveUntil([&] { return sender.started; })) << "the send did not begin";
        // Only the send is cancelled; the read has to end because the connection ended.
        sender.handle.cancel();
        ASSERT_TRUE(driveUntil([&] { return sender.done && reader.done; }))
            << (sender.done ? "the read outlived the cancelled send" : "the cancelled send did not end");
        // The send ends as cancelled, and the read sharing its connection ends as not connected.
        EXPECT_EQ(webSocketErrorKind(sender.outcome), WebSocketError::Kind::cancelled);
        EXPECT_EQ(webSocketErrorKind(reader.outcome), WebSocketError::Kind::notConnected);

        // Another send finds the connection ended, and closing it just releases it.
        auto afterwards = [](WebSocketClient& ws) -> asio::awaitable<std::optional<WebSocketError::Kind>> {
            std::optional<WebSocketError::Kind> sendFailure;
            try {
                co_await ws.sendText("after");
            } catch (const WebSocketError& error) {
                sendFailure = error.kind();
            }
            co_await ws.close(platform::ws::closeCode::normal);
            co_return sendFailure;
        };
        // On the same context a later send must fail as not connected, while close still returns
        // normally.
        EXPECT_EQ(testing_support::runOn(context, afterwards(*client)), WebSocketError::Kind::notConnected);
        // The client is released and the work left queued runs before the context is destroyed at
        // the end of this iteration.
        client.reset();
        testing_support::runReadyWork(context);
    }
}

// The server's answer to the upgrade is written by the test server byte by byte. It may take up only what the
// request offered: a subprotocol the request named, alone, and no extension, as the client runs none.
TEST_P(WebSocketClientTransportTest, UpgradeAnswersMayTakeUpOnlyWhatTheRequestOffered) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> requestFields;
        std::vector<std::string> answerLines;
        bool accepted;
    };
    // Each answer line goes into the server's hand-written upgrade answer. Any named extension is
    // refused, even one the caller offered, but a field listing only empty elements passes. A
    // subprotocol answer must be a single offered name in a single field, with spaces around it
    // trimmed. Request fields whose names differ only in case count as one, and the later one
    // wins.
    const std::vector<Case> cases = {
        {"nothing offered, nothing taken up", {}, {}, true},
        {"an extension never offered", {}, {"Sec-WebSocket-Extensions: x-unknown"}, false},
        {"compression never offered", {}, {"Sec-WebSocket-Extensions: permessage-deflate"}, false},
        {"an extension among empty list elements", {}, {"Sec-WebSocket-Extensions: , x-unknown"}, false},
        {"an extension in a second field", {}, {"Sec-WebSocket-Extensions:", "Sec-WebSocket-Extensions: x"}, false},
        {"an extension the caller offered, which the client cannot run",
         {{"Sec-WebSocket-Extensions", "x-offered"}},
         {"Sec-WebSocket-Extensions: x-offered"},
         false},
        {"an extension field that lists nothing", {}, {"Sec-WebSocket-Extensions: ,"}, true},
        {"a subprotocol never offered", {}, {"Sec-WebSocket-Protocol: chat"}, false},
        {"a subprotocol other than the one offered",
         {{"Sec-WebSocket-Protocol", "chat"}},
         {"Sec-WebSocket-Protocol: superchat"},
         false},
        {"one of the subprotocols offered",
         {{"Sec-WebSocket-Protocol", "chat, superchat"}},
         {"Sec-WebSocket-Protocol: superchat"},
         true},
        {"the subprotocol offered, with spaces around it",
         {{"Sec-WebSocket-Protocol", "chat"}},
         {"Sec-WebSocket-Protocol:   chat  "},
         true},
        {"none of the subprotocols offered chosen", {{"Sec-WebSocket-Protocol", "chat, superchat"}}, {}, true},
        {"both subprotocols offered chosen at once",
         {{"Sec-WebSocket-Protocol", "chat, superchat"}},
         {"Sec-WebSocket-Protocol: chat, superchat"},
         false},
        {"two subprotocol fields",
         {{"Sec-WebSocket-Protocol", "chat, superchat"}},
         {"Sec-WebSocket-Protocol: chat", "Sec-WebSocket-Protocol: superchat"},
         false},
        {"a subprotocol whose offer a later field replaced",
         {{"Sec-WebSocket-Protocol", "chat"}, {"sec-websocket-protocol", "superchat"}},
         {"Sec-WebSocket-Protocol: chat"},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = serverOptions();
        options.handWrittenUpgrade = c.answerLines;
        TestWebSocketServer server(options);
        ConnectOptions connect;
        connect.headers = c.requestFields;
        // The whole error is kept, so both its kind and its detail can be checked.
        std::optional<WebSocketError> failure;
        std::optional<Message> first;
        try {
            first = withConnection<std::optional<Message>>(
                server.url(), connect,
                [](WebSocketClient& ws) -> asio::awaitable<std::optional<Message>> { co_return co_await ws.next(); });
        } catch (const WebSocketError& error) {
            failure = error;
        }
        if (c.accepted) {
            EXPECT_FALSE(failure) << failure->what();
            // After an accepted answer, the server's first frame is the text "hello".
            EXPECT_EQ(first, (Message{MessageKind::text, bytesOf("hello")}));
        } else {
            ASSERT_TRUE(failure) << "the answer was accepted";
            // A refused answer is a network error whose detail names the Sec-WebSocket- field, and
            // the connection is closed.
            EXPECT_EQ(failure->kind(), WebSocketError::Kind::network);
            EXPECT_NE(failure->detail().find("Sec-WebSocket-"), std::string::npos) << failure->detail();
            EXPECT_TRUE(server.waitUntil([&] { return server.connectionsEnded() == 1; }))
                << "the refused connection was kept";
        }
    }
}

TEST_P(WebSocketClientTransportTest, RefusedUpgradeReportsTheStatus) {
    auto options = serverOptions();
    // The server answers the upgrade with status 403.
    options.rejectWithStatus = 403;
    TestWebSocketServer server(options);
    asio::io_context context;
    try {
        testing_support::runOn(context, [](std::string url) -> asio::awaitable<int> {
            co_await WebSocketClient::connect(url);
            co_return 0;
        }(server.url()));
        FAIL() << "a refused upgrade was reported as a connection";
    } catch (const WebSocketError& error) {
        EXPECT_EQ(error.kind(), WebSocketError::Kind::handshakeRejected);
        // The status of the refusal is kept on the error.
        EXPECT_EQ(error.httpStatus(), 403);
    }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketClientTransportTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST(WebSocketClientTest, ConcurrentReadAndWritesFromAThreadPoolStayOrdered) {
    // Plain TCP echo server, with a pool of four event loops for the client.
    TestWebSocketServer server({.echo = true});
    platform::EventLoopGroup group(4);
    constexpr int kMessages = 200;
    auto run = [](std::string url) -> asio::awaitable<std::vector<std::string>> {
        auto ws = co_await WebSocketClient::connect(url);
        auto executor = co_await asio::this_coro::executor;
        auto writer = [](WebSocketClient& ws) -> asio::awaitable<void> {
            for (int i = 0; i < kMessages; ++i) {
                co_await ws.sendText(std::to_string(i));
            }
        };
        // The writer runs as a task of its own on the pool while this coroutine reads.
        auto writes = asio::co_spawn(executor, writer(*ws), asio::use_future);
        // This coroutine reads while the writer sends on the same pool; the 200 echoes must come
        // back in the order sent.
        std::vector<std::string> got;
        for (int i = 0; i < kMessages; ++i) {
            got.push_back((co_await ws->next())->text());
        }
        // By now all 200 echoes have arrived, so each text was sent; get() waits for the writer to
        // finish and rethrows anything it threw.
        writes.get();
        co_await ws->close(platform::ws::closeCode::normal);
        co_return got;
    };
    // Runs the coroutine on the pool and returns its result.
    auto got = testing_support::runOn(group, run(server.url()));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kMessages));
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(got[i], std::to_string(i));
    }
}

TEST(WebSocketClientTest, PinnedTrustAcceptsOnlyTheExactCertificate) {
    if (!TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    const auto& certs = TestCertificates::shared();
    TestWebSocketServer server({.tls = certs.selfSignedIp});
    // One bit flipped in the middle: same length, different content.
    auto oneByteOff = certs.selfSignedIp.der;
    oneByteOff[oneByteOff.size() / 2] ^= 0x01;
    auto longer = certs.selfSignedIp.der;
    longer.push_back(0);
    struct Case {
        std::string name;
        std::optional<platform::tls::TrustPolicy> trust;
        bool accepted;
    };
    // The URL names a loopback address, so without a pin any certificate is accepted; the system
    // roots do not hold the self-signed one, so the TLS handshake fails.
    const std::vector<Case> cases = {
        {"exact pin", platform::tls::TrustPolicy::pinned(certs.selfSignedIp.der), true},
        {"pin one byte off", platform::tls::TrustPolicy::pinned(oneByteOff), false},
        {"pin one byte longer", platform::tls::TrustPolicy::pinned(longer), false},
        {"another certificate", platform::tls::TrustPolicy::pinned(certs.selfSignedLocalhost.der), false},
        {"no pin toward loopback", std::nullopt, true},
        {"system roots do not know it", platform::tls::TrustPolicy::systemRoots(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectOptions options;
        options.trust = c.trust;
        if (c.accepted) {
            EXPECT_NO_THROW(withConnection<int>(server.url(), options, [](WebSocketClient& ws) -> asio::awaitable<int> {
                co_await ws.close(platform::ws::closeCode::goingAway);
                co_return 0;
            }));
        } else {
            EXPECT_EQ(connectErrorKind(server.url(), options), WebSocketError::Kind::tlsFailed);
        }
    }
}

// A TLS context reads the system's certificate store when it is made; a plain connection needs none. The
// store is pointed at a file of our own (SSL_CERT_FILE), whose openings the kernel reports.
TEST(WebSocketClientTest, OnlyASecureConnectionReadsTheCertificateStore) {
    if (!TestCertificates::available()) {
        GTEST_SKIP() << "openssl is not installed";
    }
    char folder[] = "/tmp/vt-ws-store-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string store = std::string(folder) + "/roots.pem";
    // A one-line file, so the store exists and can be watched before anything opens it.
    std::ofstream(store).put('\n');
    // Non-blocking, so a read with no events queued returns at once instead of waiting.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, store.c_str(), IN_OPEN), 0);
    const char* previous = std::getenv("SSL_CERT_FILE");
    // The old value is copied before setenv, which may replace the storage that getenv pointed to.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("SSL_CERT_FILE", store.c_str(), 1);
    // Drains the queued events and counts openings; each record is an inotify_event followed by
    // len bytes of name, and a read with nothing left returns -1 and ends the loop.
    auto openings = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size; (size = ::read(events, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + size;) {
                auto* event = reinterpret_cast<inotify_event*>(at);
                count += (event->mask & IN_OPEN) != 0;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    auto connectAndClose = [](const std::string& url) {
        withConnection<int>(url, {}, [](WebSocketClient& ws) -> asio::awaitable<int> {
            co_await ws.close(platform::ws::closeCode::goingAway);
            co_return 0;
        });
    };

    TestWebSocketServer plain;
    TestWebSocketServer secure({.tls = TestCertificates::shared().selfSignedIp});
    EXPECT_NO_THROW(connectAndClose(plain.url()));
    EXPECT_EQ(openings(), 0) << "ws:// read the certificate store";
    EXPECT_NO_THROW(connectAndClose(secure.url()));
    EXPECT_GT(openings(), 0) << "the store was not read at all: the check sees nothing";

    // Restores the variable as it was, unset if it was unset.
    saved ? ::setenv("SSL_CERT_FILE", saved->c_str(), 1) : ::unsetenv("SSL_CERT_FILE");
    ::close(events);
    std::remove(store.c_str());
    ::rmdir(folder);
}

TEST(WebSocketClientTest, ConnectFailuresAreTyped) {
    asio::io_context probeContext;
    std::uint16_t closedPort;
    {
        // Port 0 lets the kernel choose a free port; the acceptor closes at the end of this block,
        // so nothing listens there and a connect is refused.
        asio::ip::tcp::acceptor probe(probeContext, {asio::ip::make_address("127.0.0.1"), 0});
        closedPort = probe.local_endpoint().port();
    }
    // Accepts TCP connections in the kernel but never answers.
    asio::ip::tcp::acceptor silent(probeContext, {asio::ip::make_address("127.0.0.1"), 0});
    const std::string silentUrl = "ws://127.0.0.1:" + std::to_string(silent.local_endpoint().port()) + "/";

    ConnectOptions shortWait;
    // 200 ms bounds the wait on the silent listener.
    shortWait.requestTimeout = std::chrono::milliseconds(200);
    struct Case {
        std::string url;
        ConnectOptions options;
        WebSocketError::Kind kind;
    };
    // 65616 is above 65535, port 0 is refused, and a %00 or %20 puts a NUL or a space in the host.
    // The closed port gives connectFailed, and the silent listener a time-out over both plain TCP
    // and TLS.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:80/", {}, WebSocketError::Kind::invalidURL},
        {"not a url", {}, WebSocketError::Kind::invalidURL},
        {"ws:///path", {}, WebSocketError::Kind::invalidURL},
        // Read as the HTTP client reads its URLs: no port outside 1-65535, no host the resolver would cut short.
        {"ws://127.0.0.1:65616/", {}, WebSocketError::Kind::invalidURL},
        {"ws://127.0.0.1:0/", {}, WebSocketError::Kind::invalidURL},
        {"ws://127.0.0.1%00.evil.com:" + std::to_string(closedPort) + "/", {}, WebSocketError::Kind::invalidURL},
        {"wss://127.0.0.1%00.evil.com:" + std::to_string(closedPort) + "/", {}, WebSocketError::Kind::invalidURL},
        {"ws://ho%20st/", {}, WebSocketError::Kind::invalidURL},
        {"ws://127.0.0.1:" + std::to_string(closedPort) + "/", {}, WebSocketError::Kind::connectFailed},
        {silentUrl, shortWait, WebSocketError::Kind::timedOut},
        {"wss" + silentUrl.substr(2), shortWait, WebSocketError::Kind::timedOut},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(connectErrorKind(c.url, c.options), c.kind);
    }
}

} // namespace
