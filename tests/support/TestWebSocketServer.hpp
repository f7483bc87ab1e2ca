#pragma once

// An in-process WebSocket server for client tests: Beast on 127.0.0.1 with an ephemeral port, plain (ws://)
// or TLS (wss://), on a thread of its own. Each connection is scripted the same way: after the upgrade it
// sends `sendOnConnect` in order, then either closes with `closeAfterSending` or reads messages until the
// client closes or the connection drops, echoing them back when `echo` is set. Everything it sees is
// recorded: upgrade requests, received messages, the client's close code, ended connections.
//
// A connection can follow a script of its own instead (`connectionScripts`, by the order connections are
// accepted): frames to send, pauses, a close. A script without a close step goes on reading as above.
//
//   TestWebSocketServer server({.connectionScripts = {{WsStep::send(frame), WsStep::close(1000)},   // 1st
//                                                     {WsStep::pause(50ms), WsStep::send(frame)}}}); // 2nd
//
//   TestWebSocketServer server({.echo = true});
//   auto ws = co_await WebSocketClient::connect(server.url("/ws/live"));
//   ...
//   server.waitUntil([&] { return server.closeCode().has_value(); });
//
//   TestWebSocketServer secure({.tls = TestCertificates::shared().selfSignedIp});   // wss://

#include "support/TestCertificates.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct WsFrame {
    bool binary = false;
    std::string data;
    bool operator==(const WsFrame&) const = default;
};

// One step of a connection's script.
struct WsStep {
    enum class Kind { send, pause, close };
    Kind kind = Kind::send;
    WsFrame frame;
    std::chrono::milliseconds duration{0};
    std::uint16_t code = 1000;

    static WsStep send(WsFrame frame) { return {Kind::send, std::move(frame), {}, 0}; }
    static WsStep pause(std::chrono::milliseconds length) { return {Kind::pause, {}, length, 0}; }
    // A close handshake with this code; the connection ends with it.
    static WsStep close(std::uint16_t code) { return {Kind::close, {}, {}, code}; }
};

class TestWebSocketServer {
public:
    struct Options {
        // Serve wss:// with this certificate and key; ws:// when absent.
        std::optional<TestCertificate> tls;
        // Sent in order right after each upgrade.
        std::vector<WsFrame> sendOnConnect;
        // After sending, close with this code instead of reading.
        std::optional<std::uint16_t> closeAfterSending;
        // After sending, write a close frame with this code, read the client's answer and then hold the TCP
        // connection open instead of ending it (a server that never completes the close).
        std::optional<std::uint16_t> closeAndHold;
        // Send every received message straight back, with its kind.
        bool echo = false;
        // Answer the upgrade request with this HTTP status instead of accepting it (0: accept).
        int rejectWithStatus = 0;
        // Answer the upgrade request with nothing at all, and wait until the client goes away.
        bool holdUpgrade = false;
        // Accept the upgrade with an answer written here byte by byte, not by the WebSocket library: the
        // status line, Upgrade, Connection and the Sec-WebSocket-Accept computed here, then these lines (e.g.
        // "Sec-WebSocket-Protocol: chat"), then one unmasked text frame "hello". What the client sends after that
        // is read and dropped until it goes away.
        std::optional<std::vector<std::string>> handWrittenUpgrade;
        // Connection k (0-based, in the order accepted) plays connectionScripts[k] in place of sendOnConnect,
        // closeAfterSending and closeAndHold; later connections follow those options.
        std::vector<std::vector<WsStep>> connectionScripts;
    };

    struct Upgrade {
        std::string target;
        std::vector<std::pair<std::string, std::string>> headers; // in the order received
        // The first header of that name (case-insensitive), or empty.
        std::string header(const std::string& name) const;
    };

    TestWebSocketServer();
    explicit TestWebSocketServer(Options options);
    ~TestWebSocketServer();
    TestWebSocketServer(const TestWebSocketServer&) = delete;
    TestWebSocketServer& operator=(const TestWebSocketServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "ws://127.0.0.1:<port>" (or wss://) followed by `path`.
    std::string url(const std::string& path = "/") const;

    std::vector<Upgrade> upgrades() const;
    std::vector<WsFrame> received() const;
    // Code of the last close frame a client sent.
    std::optional<std::uint16_t> closeCode() const;
    std::size_t connectionsAccepted() const;
    std::size_t connectionsEnded() const;

    // Waits until `predicate` holds (re-checked whenever something is recorded); false after `limit`.
    bool waitUntil(const std::function<bool()>& predicate,
                   std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    struct State;

private:
    Options options_;
    std::uint16_t port_ = 0;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

} // namespace testing_support
