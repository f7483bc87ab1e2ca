#pragma once

// An in-process WebSocket server for client tests: Beast on 127.0.0.1 with an ephemeral port, plain (ws://)
// or TLS (wss://), on a thread of its own. Each connection is scripted the same way: after the upgrade it
// sends `sendOnConnect` in order, then either closes with `closeAfterSending` or reads messages until the
// client closes or the connection drops, echoing them back when `echo` is set. Everything it sees is
// recorded: upgrade requests, received messages, the client's close code, ended connections.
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
                   std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    struct State;

private:
    Options options_;
    std::uint16_t port_ = 0;
    std::unique_ptr<State> state_;
    std::thread thread_;
};

} // namespace testing_support
