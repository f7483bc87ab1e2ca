#pragma once

// A recorder's binary video port for session tests: an Asio acceptor on a loopback address (plain or TLS with a
// TestCertificate), on its own thread. Each connection's request head is read and recorded (raw bytes up to the
// blank line, and the TLS server name the client sent), then the script is played: bytes in writes split at
// chosen offsets, pauses, and a close; after the script the connection stays open and silent until the client
// closes it, which is recorded too. Frames are written by VideoWireBytes.hpp, never by the client's code.
//
//   TestVideoRecorder recorder({VideoStep::status(200), VideoStep::frame({.type = 1, .payload = au})});
//   ... open a session against 127.0.0.1:recorder.port() ...
//   recorder.waitForClientClose(1); recorder.connections()[0].request

#include "support/TestCertificates.hpp"
#include "support/VideoWireBytes.hpp"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct VideoStep {
    enum class Kind { write, pause, close };
    Kind kind = Kind::write;
    Bytes bytes;
    // Offsets into `bytes` at which a separate write starts.
    std::vector<std::size_t> splits;
    std::chrono::milliseconds duration{0};

    static VideoStep raw(Bytes bytes, std::vector<std::size_t> splits = {});
    static VideoStep text(const std::string& text);
    static VideoStep frame(const WireFrame& frame, int version = 3, std::vector<std::size_t> splits = {});
    // A status frame (type 4) carrying `payload` (normally the 16-bit little-endian status).
    static VideoStep status(std::uint16_t status, int version = 3);
    static VideoStep statusPayload(Bytes payload, int version = 3);
    static VideoStep format(const Bytes& record, int version = 3);
    static VideoStep offline(std::uint16_t reason, int version = 3);
    static VideoStep ping(int version = 3);
    static VideoStep pause(std::chrono::milliseconds duration);
    static VideoStep close();
};

struct VideoConnectionRecord {
    std::string request;    // the request head as received, blank line included
    std::string serverName; // TLS SNI ("" for none, and for plain connections)
    bool closedByClient = false;
};

class TestVideoRecorder {
public:
    // `address` is "127.0.0.1" or "::1"; with a certificate the port speaks TLS.
    explicit TestVideoRecorder(std::vector<VideoStep> script, std::optional<TestCertificate> certificate = std::nullopt,
                               std::string address = "127.0.0.1");
    ~TestVideoRecorder();
    TestVideoRecorder(const TestVideoRecorder&) = delete;
    TestVideoRecorder& operator=(const TestVideoRecorder&) = delete;

    // False when the address cannot be bound (no IPv6 on this machine).
    static bool canListenOn(const std::string& address);

    std::uint16_t port() const;
    std::vector<VideoConnectionRecord> connections() const;
    std::size_t connectionCount() const;
    // Waits (at most `limit`) for the request head of connection number `count`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Waits (at most `limit`) until `count` connections were closed by the client.
    bool waitForClientClose(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60)) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace testing_support
