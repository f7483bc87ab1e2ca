#pragma once

// The start of a binary video session: the one GET request that asks for the stream, and the status frame
// that the recorder answers with. Until a status of 200 arrives this stage sits in front of the dispatch and
// owns the session's failures; afterwards it steps aside and frames go straight to the dispatch.

#include "NvrLog/Logger.hpp"
#include "NvrNet/Video/HardwareDispatchHandler.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace nvr {

// True when inet_pton reads `text` as an IPv4 address or, failing that, as an IPv6 address. A host name, and
// an address in brackets, is not a literal.
bool isIPAddressLiteral(std::string_view text);

// "host:port" as the Host header and log lines carry it; an IPv6 literal goes in brackets.
std::string hostAndPort(std::string_view host, std::int32_t port);

// The request that starts a session: the request line, then Host, Accept and the authorisation header, nothing
// else. A line break in the path or a header value is refused (std::invalid_argument): it would let a value add
// lines of its own to the request.
std::string binaryVideoRequest(std::string_view requestPath, std::string_view host,
                               const std::optional<std::pair<std::string, std::string>>& authHeader);

class LiveVideoSessionHandler {
public:
    using Header = std::pair<std::string, std::string>;

    // `host` is "host:port"; `next` is the dispatch stage of the same session.
    LiveVideoSessionHandler(std::string requestPath, std::string host, std::optional<Header> authHeader,
                            std::shared_ptr<HardwareDispatchHandler> next);

    // The request bytes to send once the connection (and TLS) is up (binaryVideoRequest).
    std::string channelActive() const;

    // One decoded frame: a status frame is consumed here; any other frame goes on to the dispatch.
    void channelRead(const DecodedVideoFrame& frame);
    // A 16-bit little-endian status: 200 removes this stage, any other status ends the session.
    void handleStatusHeader(std::span<const std::uint8_t> payload);
    // A transport, TLS or decoding failure while this stage is present: ends the session with it.
    void errorCaught(std::string_view description);

    // False once a status of 200 has removed this stage.
    bool isInPipeline() const { return inPipeline_; }

    const std::string& requestPath() const { return requestPath_; }
    const std::string& host() const { return host_; }

private:
    std::string requestPath_;
    std::string host_;
    std::optional<Header> authHeader_;
    std::shared_ptr<HardwareDispatchHandler> next_;
    bool inPipeline_ = true;
    Logger logger_;
};

} // namespace nvr
