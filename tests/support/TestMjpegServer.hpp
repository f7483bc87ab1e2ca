#pragma once

// An MJPEG camera for tests: a TestHttpServer on 127.0.0.1 whose replies are multipart/x-mixed-replace
// streams of given JPEG pictures, written by this file's own code. A stream can be cut into writes at
// chosen offsets of its body and paced, end by closing the connection or stay open and silent after its
// last byte, or carry a picture that never ends.

#include "support/TestHttpServer.hpp"

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

class TestMjpegServer {
public:
    static constexpr const char* boundary = "vtframe";

    struct Stream {
        // The JPEG files, each sent as one part.
        std::vector<std::string> pictures;
        // Offsets into the body at which a new write starts, and the pause before each write.
        std::vector<std::size_t> cuts;
        std::chrono::milliseconds pace{0};
        // Close the connection after the last byte; otherwise hold it open without sending more.
        bool closeAtEnd = true;
        // After the pictures, a part that starts a picture (FF D8 and `unterminatedLength` more bytes) and
        // never ends it.
        std::size_t unterminatedLength = 0;
    };

    // The body of a stream: each part is a boundary line, a Content-Type line, a blank line, the picture
    // and a line break.
    static std::string body(const Stream& stream);
    // Where picture `index` starts in body(stream).
    static std::size_t pictureOffset(const Stream& stream, std::size_t index);
    // The reply that serves the stream with status 200.
    static ScriptedReply reply(const Stream& stream);

    TestHttpServer& http() { return http_; }
    std::string url(std::string_view target = "/video.mjpg") const { return http_.url(target); }
    // Every request gets this stream.
    void serveEveryRequest(const Stream& stream);

private:
    TestHttpServer http_;
};

} // namespace testing_support
