/*
 * Builds the one-shot GET request and acts as the status stage in front of the dispatch. While
 * inPipeline_ holds, a type-4 frame is read as the server's status: 200 removes the stage, and any
 * other value ends the session. Also formats host and port for the Host header, putting IPv6
 * literals in brackets.
 */
#include "NvrNet/Video/LiveVideoSessionHandler.hpp"

#include "NvrAPI/NVRError.hpp"
#include "NvrLog/Redaction.hpp"

#include <arpa/inet.h>

#include <stdexcept>

namespace nvr {

bool isIPAddressLiteral(std::string_view text) {
    // inet_pton needs a NUL-terminated string, hence the copy.
    std::string address(text);
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return true;
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1;
}

std::string hostAndPort(std::string_view host, std::int32_t port) {
    std::string out;
    if (host.find(':') != std::string_view::npos && isIPAddressLiteral(host))
        out.append("[").append(host).append("]");
    else
        out.append(host);
    return out + ":" + std::to_string(port);
}

namespace {
void requireSingleLine(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the set; a CR, LF or NUL would let a value split
    // the request into extra header lines.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw std::invalid_argument("line break in the video request");
}
} // namespace

LiveVideoSessionHandler::LiveVideoSessionHandler(std::string requestPath, std::string host,
                                                 std::optional<Header> authHeader,
                                                 std::shared_ptr<HardwareDispatchHandler> next)
    : requestPath_(std::move(requestPath)), host_(std::move(host)), authHeader_(std::move(authHeader)),
      next_(std::move(next)), logger_(Logger::pellucam("LiveVideoSession")) {}

std::string binaryVideoRequest(std::string_view requestPath, std::string_view host,
                               const std::optional<std::pair<std::string, std::string>>& authHeader) {
    requireSingleLine(requestPath);
    requireSingleLine(host);
    std::string request = "GET ";
    request.append(requestPath).append(" HTTP/1.1\r\nHost: ").append(host);
    request += "\r\nAccept: application/octet-stream\r\n";
    if (authHeader) {
        requireSingleLine(authHeader->first);
        requireSingleLine(authHeader->second);
        request += authHeader->first + ": " + authHeader->second + "\r\n";
    }
    // The empty line ends the header block; no body follows.
    return request + "\r\n";
}

std::string LiveVideoSessionHandler::channelActive() const {
    return binaryVideoRequest(requestPath_, host_, authHeader_);
}

void LiveVideoSessionHandler::channelRead(const DecodedVideoFrame& frame) {
    if (inPipeline_ && frame.header.payloadType == 4) {
        handleStatusHeader(frame.payload.bytes());
        return;
    }
    next_->channelRead(frame);
}

void LiveVideoSessionHandler::handleStatusHeader(std::span<const std::uint8_t> payload) {
    // A short status frame is only logged and the stage stays in place, so a later status frame is
    // still read.
    if (payload.size() < 2) {
        logger_.w("status frame too short " + maskedForLogging(host_) + requestPath_);
        return;
    }
    // Little-endian, so bytes 94 01 give 404.
    const int status = payload[0] | (payload[1] << 8);
    if (status == 200) {
        // Once the stage leaves the pipeline, later type-4 frames pass through to the dispatch as
        // ordinary frames.
        inPipeline_ = false;
        return;
    }
    logger_.w("server rejected stream status=" + std::to_string(status) + " " + maskedForLogging(host_) + requestPath_);
    next_->endWithFailure(NVRError::serverError(status));
}

void LiveVideoSessionHandler::errorCaught(std::string_view description) {
    logger_.w("pipeline error " + maskedForLogging(host_) + requestPath_ + " error=" + std::string(description));
    // endWithFailure ends the session and closes the connection; a further failure after that
    // reports nothing.
    next_->endWithFailure(NVRError::transientFailure("Pipeline error: " + std::string(description)));
}

} // namespace nvr
