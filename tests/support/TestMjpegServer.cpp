/*
 * Turns a Stream into a multipart/x-mixed-replace body and wraps it in a ScriptedReply for the
 * TestHttpServer. pictureOffset recomputes the same part layout, and serveEveryRequest builds the
 * reply once and returns it for every request.
 */
#include "support/TestMjpegServer.hpp"

namespace testing_support {

namespace {
std::string partHead() {
    return std::string("--") + TestMjpegServer::boundary + "\r\nContent-Type: image/jpeg\r\n\r\n";
}
} // namespace

std::string TestMjpegServer::body(const Stream& stream) {
    std::string out;
    for (const auto& picture : stream.pictures) {
        out += partHead() + picture + "\r\n";
    }
    if (stream.unterminatedLength > 0) {
        out += partHead() + "\xFF\xD8" + std::string(stream.unterminatedLength, '\x5A');
    }
    return out;
}

std::size_t TestMjpegServer::pictureOffset(const Stream& stream, std::size_t index) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < index; ++i) {
        // Each earlier part is its head, its picture and a two-byte CRLF. With 40-byte heads and
        // pictures of 100 and 50 bytes, picture 2 starts at 142 + 92 + 40 = 274.
        offset += partHead().size() + stream.pictures.at(i).size() + 2;
    }
    return offset + partHead().size();
}

ScriptedReply TestMjpegServer::reply(const Stream& stream) {
    ScriptedReply reply;
    reply.status = 200;
    reply.headers = {{"Content-Type", std::string("multipart/x-mixed-replace;boundary=") + boundary}};
    reply.body = body(stream);
    reply.framing = ScriptedReply::Framing::untilClose;
    // The raw reply minus the body is the status line and headers, so cuts given as body offsets
    // become offsets into the whole reply.
    const std::size_t headSize = reply.rawBytes().size() - reply.body.size();
    for (std::size_t cut : stream.cuts) {
        reply.writeSplits.push_back(headSize + cut);
    }
    reply.delayBetweenWrites = stream.pace;
    if (!stream.closeAtEnd) {
        reply.stallAfterBytes = reply.rawBytes().size();
    }
    return reply;
}

void TestMjpegServer::serveEveryRequest(const Stream& stream) {
    http_.setHandler([reply = reply(stream)](const RecordedRequest&) { return reply; });
}

} // namespace testing_support
