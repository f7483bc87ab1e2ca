#pragma once

// One HTTP/1.1 response read from the bytes of a connection as they arrive, in pieces of any size: the
// status line and header fields, the body framed by Content-Length, chunked coding or the end of the
// connection, the trailer fields, and the optional inflation of gzip and deflate bodies.
//
//   ResponseParser parser({.headRequest = false});
//   parser.push(bytesJustRead);                  // as often as bytes arrive
//   if (parser.headComplete()) { parser.status(); parser.headers(); }
//   while (auto piece = parser.takeBody()) { ... } // nullopt: nothing ready; bodyEnded() tells whether more comes
//   parser.finish();                             // the connection ended
//
// A response that breaks the protocol or a cap is recorded rather than thrown by push(): takeBody() hands out
// the body that came before the fault and then throws it, so where the bytes were split never changes what
// the caller sees. A parser reads one response; a new exchange takes a new parser.

#include "Platform/Http/Headers.hpp"
#include "Platform/Http/HttpError.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::http {

struct ResponseParserOptions {
    // The response to a HEAD request ends with its head whatever its framing headers say.
    bool headRequest = false;
    // Inflate gzip and deflate bodies (Content-Encoding); the headers are kept as received.
    bool decompression = false;
    // The response head (with any interim 1xx responses before it) and, separately, the trailer section may
    // not be longer than this.
    std::size_t maxHeadBytes = 1024 * 1024;
};

class ResponseParser {
public:
    using Bytes = std::vector<std::uint8_t>;

    explicit ResponseParser(ResponseParserOptions options = {});
    ~ResponseParser();
    ResponseParser(const ResponseParser&) = delete;
    ResponseParser& operator=(const ResponseParser&) = delete;

    // The next bytes of the connection. Bytes after the end of the response are not parsed; they only set
    // hasExtraBytes(). Never throws.
    void push(std::span<const std::uint8_t> bytes);
    // The connection has ended: a body delimited by the close is complete now. Returns messageComplete().
    bool finish();

    bool headComplete() const { return headComplete_; }
    bool messageComplete() const { return messageComplete_; }
    // The first fault found; nothing after it is parsed.
    const std::optional<HttpError>& failure() const { return failure_; }

    // The final (non-1xx) response head, fixed once headComplete().
    int status() const { return status_; }
    const Headers& headers() const { return headers_; }
    // The announced Content-Length.
    std::optional<std::uint64_t> contentLength() const { return contentLength_; }
    // The fields after a chunked body, complete once messageComplete().
    const Headers& trailers() const { return trailers_; }

    // Once messageComplete(): the connection may carry another request.
    bool keepAlive() const { return keepAlive_; }
    // Bytes arrived after the end of the response (the connection is out of step with its requests).
    bool hasExtraBytes() const { return extraBytes_; }
    // The head is in and the body, which has neither a length nor chunked coding, runs to the end of the
    // connection, which has not come yet.
    bool bodyEndsWithConnection() const;

    // The caller takes at most `maxBytes` of body (inflated bytes when inflating): throws tooManyBytes at
    // once when the announced length is larger, and takeBody() throws it as soon as the bytes pass the limit.
    void limitBody(std::size_t maxBytes);

    // The next piece of the body, or nullopt when none is ready. Throws the recorded fault once the body
    // before it has been taken, and tooManyBytes past limitBody().
    std::optional<Bytes> takeBody();
    // The whole body has been taken: no piece will follow.
    bool bodyEnded() const;

    struct Callbacks;

private:
    // Returns how many bytes were taken (fewer at the end of the message or at a fault).
    std::size_t execute(const std::uint8_t* data, std::size_t size);
    enum class Fed { all, paused, complete, failed };
    // Gives llhttp the bytes from `at` to `until`; `at` ends where it stopped.
    Fed feed(const std::uint8_t*& at, const std::uint8_t* until);
    // The end of the status line's bytes from `at` that pass the check (a fault is recorded).
    const std::uint8_t* checkStatusLine(const std::uint8_t* at, const std::uint8_t* end);
    // The end of the chunk-size line's bytes from `at` that go to llhttp; `at` moves past the extensions,
    // which are read here (a fault is recorded).
    const std::uint8_t* readChunkSizeLine(const std::uint8_t*& at, const std::uint8_t* end);
    // The end of the field line's bytes from `at` that go to llhttp as they are; `at` moves past the blanks held
    // back (a fault is recorded).
    const std::uint8_t* readFieldLine(const std::uint8_t*& at, const std::uint8_t* end);
    // Whether the bytes at hand are lines rather than body or chunk data.
    bool readingLines() const;
    void startChunkSizeLine();
    bool checkLineEnd(const std::uint8_t* from);
    void fail(HttpError error);
    void setUpDecompression();
    std::optional<Bytes> inflateSome();
    void addField(Headers& to);

    ResponseParserOptions options_;
    struct Llhttp;
    std::unique_ptr<Llhttp> llhttp_;

    int status_ = 0;
    Headers headers_;
    Headers trailers_;
    std::optional<std::uint64_t> contentLength_;
    std::optional<std::uint64_t> bodyLength_; // the announced length when the body is framed by it
    bool headComplete_ = false;
    bool messageComplete_ = false;
    bool keepAlive_ = false;
    bool extraBytes_ = false;
    std::optional<HttpError> failure_;

    std::string field_;
    std::string value_;
    std::size_t headBytes_ = 0;
    std::size_t trailerBytes_ = 0;

    // The chunk data left to see in the current chunk, and the line end still to check after it: llhttp
    // skips the two bytes that should end a chunk's data without looking at them.
    std::uint64_t chunkLeft_ = 0;
    std::string_view lineEndLeft_;
    const std::uint8_t* executeEnd_ = nullptr;

    // Where llhttp 8.1 strays from RFC 9112 the lines are read here: a status line's code must be three
    // digits from 100 (llhttp takes "0200", "20" and an empty code), and a chunk-size line may carry the
    // extensions that section 7.1.1 allows (llhttp refuses "5;a=b;c=d" and "5 ;a=b"). llhttp pauses where
    // such a line begins, so the line is found wherever the bytes were split.
    // llhttp also skips the byte after a CR that ends the status line, a chunk-size line or the empty line
    // after the fields without looking at it, so "\rX" would pass as a line end. In the lines (the head, the
    // chunk-size lines and the trailer section) each CR is handed over as the last byte of a piece, and the
    // next byte must be LF (section 2.2: a bare CR is invalid).
    bool lineFeedDue_ = false;
    bool trailerSection_ = false;
    // Past the status line: the lines are field lines (then the trailer section's) until the next message.
    bool fieldLines_ = false;
    // The current field line has a byte other than a blank; the blanks since its last one, not yet fed.
    bool lineText_ = false;
    std::string heldBlanks_;
    enum class StatusLine : std::uint8_t { none, version, code };
    StatusLine statusLine_ = StatusLine::none;
    int statusDigits_ = 0;
    int statusCode_ = 0;
    enum class SizeLine : std::uint8_t {
        none,
        size,
        beforeSemicolon,
        afterSemicolon,
        name,
        afterName,
        afterEquals,
        token,
        quoted,
        quotedPair,
        afterValue,
    };
    SizeLine sizeLine_ = SizeLine::none;
    bool sizeDigits_ = false;
    bool lastChunk_ = false;

    std::deque<Bytes> pending_;
    bool mergeBody_ = false;

    std::optional<std::size_t> bodyLimit_;
    std::size_t bodyTaken_ = 0;

    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
};

} // namespace platform::http
