// The WebSocket client's frame handling: a peer on the loopback accepts the upgrade and then sends the input as
// its frames (masking, fragments, control frames, close frames, lengths and opcodes as they come).
//
// Input: one byte of options, then the bytes the peer sends after its 101 answer. Options: bits 0-1 the
// largest message (16 bytes, 1 KiB, 64 KiB, the default); bit 2 the client sends a text message before it
// reads; bit 3 the client closes after the first message; bits 4-7 the size of the peer's writes (0: all at
// once), so that frames also arrive cut apart.
//
// Client and peer share one io_context on one thread. When nothing is left to run, the client waits for bytes
// the input never sends (or for the peer to end a close handshake); the peer then closes the connection. So
// every input ends, the same way each time, without any clock.
//
// Properties: the client ends with messages, the server's close or a WebSocketError, never another exception;
// no message is larger than the limit.
#include "Platform/WebSocket/WebSocketClient.hpp"
#include "fuzz/LoopbackRun.hpp"
#include "fuzz/WebSocketPeer.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using platform::ws::WebSocketClient;
using platform::ws::WebSocketError;

using fuzzing::fail;

// The 101 answer and then the frames: in one write when `step` is 0, else the answer in one write and the frames
// in writes of `step` bytes.
std::vector<std::string> upgradeThenFrames(const std::string& accept, const std::string& frames, std::size_t step) {
    std::string reply = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " +
                        accept + "\r\n\r\n";
    if (step == 0)
        return {reply + frames};
    auto writes = fuzzing::inPieces(frames, step);
    writes.insert(writes.begin(), std::move(reply));
    return writes;
}

asio::awaitable<void> client(std::string url, std::size_t maxMessageSize, bool sendFirst, bool closeAfterFirst) {
    try {
        platform::ws::ConnectOptions options;
        options.maxMessageSize = maxMessageSize;
        auto ws = co_await WebSocketClient::connect(url, options);
        if (sendFirst)
            co_await ws->sendText("hello");
        while (auto message = co_await ws->next()) {
            if (message->data.size() > maxMessageSize)
                fail("a message is larger than the limit");
            if (closeAfterFirst) {
                co_await ws->close(platform::ws::closeCode::normal);
                break;
            }
        }
        (void)ws->closeReason();
    } catch (const WebSocketError& error) {
        (void)error.kind();
        (void)error.detail();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    constexpr std::size_t limits[] = {16, 1024, 64 * 1024, 16 * 1024 * 1024};
    const std::size_t maxMessageSize = limits[options & 3];

    asio::io_context io;
    fuzzing::WebSocketPeer peer(io);
    auto writes = [frames = std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                   step = static_cast<std::size_t>(options >> 4)](const std::string& accept) {
        return upgradeThenFrames(accept, frames, step);
    };
    asio::co_spawn(io, peer.serve(writes), asio::detached);
    bool done = false;
    asio::co_spawn(io, client(peer.url(), maxMessageSize, options & 4, options & 8), [&done](std::exception_ptr error) {
        if (error)
            fail("the client ended with an exception that is not a WebSocketError");
        done = true;
    });
    fuzzing::runUntilDone(io, done, peer, std::chrono::seconds(70));
    fuzzing::closePeer(io, peer);
    return 0;
}
