// The WebSocket client's reading of the server's answer to its upgrade request: a peer on the loopback reads the
// request and answers with the input, status line, fields and whatever follows them.
//
// Input: one byte of options, then the peer's answer, in which every "{accept}" becomes the Sec-WebSocket-Accept
// that the request's key calls for (so that answers get past the key check). Options: bit 0 the request offers
// the subprotocols "chat, superchat"; bit 1 it offers the extension "x-offered"; bits 4-7 the size of the peer's
// writes (0: all at once), so that the answer also arrives cut apart.
//
// Client and peer share one io_context on one thread; when nothing is left to run, the peer closes the
// connection, so every input ends without any clock (see LoopbackRun.hpp).
//
// Properties: the client ends connected, or with a WebSocketError, never another exception. A client that
// connected was answered with no extension taken up and at most one subprotocol, one the request offered: read
// from the answer here, by code of the harness's own.
#include "Platform/WebSocket/WebSocketClient.hpp"
#include "fuzz/LoopbackRun.hpp"
#include "fuzz/WebSocketPeer.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::ws::WebSocketClient;
using platform::ws::WebSocketError;

using fuzzing::fail;

constexpr std::string_view acceptPlaceholder = "{accept}";

std::string withAcceptKey(std::string answer, const std::string& accept) {
    for (auto at = answer.find(acceptPlaceholder); at != std::string::npos;
         at = answer.find(acceptPlaceholder, at + accept.size())) {
        answer.replace(at, acceptPlaceholder.size(), accept);
    }
    return answer;
}

std::string_view withoutSpace(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The values of the fields `name` (lower case) in the answer's head: the lines after the status line up to the
// first empty one. Nothing when a line continues the one before it (obsolete folding), which this reading does
// not follow.
std::optional<std::vector<std::string>> fieldValues(std::string_view answer, std::string_view name) {
    const auto head = answer.substr(0, std::min(answer.find("\r\n\r\n"), answer.find("\n\n")));
    std::vector<std::string> values;
    bool statusLine = true;
    for (std::size_t start = 0; start < head.size();) {
        auto end = std::min(head.find('\n', start), head.size());
        auto line = head.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        if (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            return std::nullopt;
        const auto colon = line.find(':');
        if (colon != name.size())
            continue;
        if (std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            values.emplace_back(withoutSpace(line.substr(colon + 1)));
    }
    return values;
}

void checkConnectedAnswer(std::string_view answer, bool offeredProtocols) {
    if (auto extensions = fieldValues(answer, "sec-websocket-extensions")) {
        for (const auto& value : *extensions) {
            if (value.find_first_not_of(" \t,") != std::string::npos)
                fail("connected although the answer takes up an extension");
        }
    }
    if (auto protocols = fieldValues(answer, "sec-websocket-protocol")) {
        if (protocols->size() > 1)
            fail("connected although the answer names two subprotocols");
        if (protocols->size() == 1 && !protocols->front().empty() &&
            !(offeredProtocols && (protocols->front() == "chat" || protocols->front() == "superchat")))
            fail("connected although the answer chooses a subprotocol that was not offered");
    }
}

asio::awaitable<void> client(std::string url, bool offerProtocols, bool offerExtension, bool* connected) {
    try {
        platform::ws::ConnectOptions options;
        options.maxMessageSize = 64 * 1024;
        if (offerProtocols)
            options.headers.emplace_back("Sec-WebSocket-Protocol", "chat, superchat");
        if (offerExtension)
            options.headers.emplace_back("Sec-WebSocket-Extensions", "x-offered");
        auto ws = co_await WebSocketClient::connect(url, options);
        *connected = true;
        while (co_await ws->next()) {
        }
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
    const bool offerProtocols = options & 1;

    asio::io_context io;
    fuzzing::WebSocketPeer peer(io);
    auto answer = [input = std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
                   step = static_cast<std::size_t>(options >> 4)](const std::string& accept) {
        return fuzzing::inPieces(withAcceptKey(input, accept), step);
    };
    asio::co_spawn(io, peer.serve(answer), asio::detached);
    bool done = false;
    bool connected = false;
    asio::co_spawn(io, client(peer.url(), offerProtocols, options & 2, &connected), [&done](std::exception_ptr error) {
        if (error)
            fail("the client ended with an exception that is not a WebSocketError");
        done = true;
    });
    fuzzing::runUntilDone(io, done, peer, std::chrono::seconds(70));
    if (connected)
        checkConnectedAnswer(peer.sent, offerProtocols);
    fuzzing::closePeer(io, peer);
    return 0;
}
