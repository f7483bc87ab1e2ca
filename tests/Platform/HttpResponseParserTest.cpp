/*
 * Tests a streaming HTTP response parser by feeding it the same bytes cut in many different ways
 * and checking that every way gives the same result. parseCut drives a ResponseParser through
 * push, an optional limitBody once the head is complete, repeated takeBody drains and a final
 * finish. Any HttpError it throws is caught, and the parser's state is then copied into a Parsed
 * record. The table-driven test runs each Case whole, byte by byte, in 7-byte pieces and split
 * once at every offset. Further tests cover trimming of random field values, keeping trailers
 * apart from the head, and body limits on plain and inflated bodies.
 */
#include "Platform/Http/ResponseParser.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::http::Headers;
using platform::http::HttpError;
using platform::http::ResponseParser;
using platform::http::ResponseParserOptions;
using Kind = HttpError::Kind;

// Snapshot of the parser after a run. It is filled in even when a fault was thrown, so status and
// headers show how far the parser got before it stopped.
struct Parsed {
    int status = 0;
    Headers headers;
    Headers trailers;
    std::string body;
    bool complete = false;
    bool keepAlive = false;
    bool extraBytes = false;
    // Empty when no HttpError escaped the run; message then stays empty too.
    std::optional<Kind> failure;
    std::string message;
};

// Feeds `wire` in the pieces that the ascending offsets `cuts` make, reading the body after each (under
// `bodyLimit` once the head is in), then ends the stream.
Parsed parseCut(const std::string& wire, std::vector<std::size_t> cuts, ResponseParserOptions options = {},
                std::optional<std::size_t> bodyLimit = std::nullopt) {
    // Options such as headRequest, maxHeadBytes and decompression reach the parser only through
    // this constructor.
    ResponseParser parser(options);
    Parsed parsed;
    // The closing offset makes the last piece carry the rest. For a 10-byte wire with cuts {3},
    // the pieces are [0,3) and [3,10); with no cuts, the whole wire goes in one push.
    cuts.push_back(wire.size());
    try {
        std::size_t at = 0;
        for (std::size_t cut : cuts) {
            // The size is the unsigned cut - at, so every cut must be at least the previous one. A
            // repeated cut pushes an empty span.
            parser.push(std::span(reinterpret_cast<const std::uint8_t*>(wire.data()) + at, cut - at));
            at = cut;
            // std::exchange clears bodyLimit, so the limit is set exactly once: after the first
            // piece that completes the head.
            if (bodyLimit && parser.headComplete()) {
                parser.limitBody(*std::exchange(bodyLimit, std::nullopt));
            }
            // Draining after every push reads the body as it arrives, which tests that partial
            // bodies are handed out correctly. The loop stops when takeBody yields an empty
            // optional.
            while (auto piece = parser.takeBody()) {
                parsed.body.append(piece->begin(), piece->end());
            }
        }
        // Ending the stream is what completes a body that runs to the end of the stream. The "body
        // cut short" and "nothing of a chunked body" cases expect remoteClosed from this point.
        parser.finish();
        // Drains a second time, for body bytes that only become available once the end of the
        // stream is known.
        while (auto piece = parser.takeBody()) {
            parsed.body.append(piece->begin(), piece->end());
        }
    } catch (const HttpError& error) {
        parsed.failure = error.kind();
        parsed.message = error.debugDescription();
    }
    // These reads run whether or not a fault was caught.
    parsed.status = parser.status();
    parsed.headers = parser.headers();
    parsed.trailers = parser.trailers();
    parsed.complete = parser.messageComplete();
    parsed.keepAlive = parser.keepAlive();
    parsed.extraBytes = parser.hasExtraBytes();
    return parsed;
}

// Feeds `wire` in pieces of `step` bytes (0: all at once).
Parsed parse(const std::string& wire, std::size_t step, ResponseParserOptions options = {},
             std::optional<std::size_t> bodyLimit = std::nullopt) {
    // For a 20-byte wire and step 7, cuts are {7, 14}, giving pieces of 7, 7 and 6 bytes. Step 0
    // skips the loop, so the wire goes in one push.
    std::vector<std::size_t> cuts;
    for (std::size_t at = step; step != 0 && at < wire.size(); at += step) {
        cuts.push_back(at);
    }
    return parseCut(wire, std::move(cuts), options, bodyLimit);
}

// One row of the table. failure, status and message are checked on every run; body, completion and
// extraBytes are checked only when no failure is expected.
struct Case {
    const char* name;
    std::string wire;
    ResponseParserOptions options;
    // The status the parser reports after the run, also when it failed. It is 0 where no status
    // line was accepted.
    int status;
    std::string body;
    std::optional<Kind> failure;
    // Whether bytes remain after the complete response. In the 304 case the chunked bytes are not
    // body, so they count as extra.
    bool extraBytes = false;
    // Part of the fault's text, where the fault must be told apart from others.
    std::string message = {};
    // The head's fields, where they matter.
    std::optional<Headers> headers = std::nullopt;
};

// The expected part of the fault text for every case where a CR without a following LF must be
// rejected. It keeps those cases from passing on some other network fault.
constexpr const char* bareCarriageReturn = "a line ends in CR without LF";
// "abc" in gzip's wrapper.
constexpr const char* gzippedAbc =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x4c\x4a\x06\x00\xc2\x41\x24\x35\x03\x00\x00\x00";

// Each case must give the same outcome whole, in 1-byte and 7-byte pieces, and split into two
// pieces at every offset. This proves that no state is lost at a piece boundary.
TEST(HttpResponseParserTest, ReadsTheSameResponseHoweverTheBytesAreCut) {
    // Head shared by the chunked cases; its body part is appended per case.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The 204, 304 and HEAD rows expect an empty body despite their framing fields. The rows with
    // cap options expect tooManyBytes once the head or trailers pass maxHeadBytes.
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", {}, 200, "hello", std::nullopt},
        {"chunks with an extension and trailers",
         chunked + "5;x=1\r\nhello\r\n1\r\n!\r\n0\r\nX-T: 1\r\n\r\n",
         {},
         200,
         "hello!",
         std::nullopt},
        {"chunk data without its line break", chunked + "5\r\nhelloXY0\r\n\r\n", {}, 200, "", Kind::network},
        {"chunk data with half a line break", chunked + "5\r\nhello\r0\r\n\r\n", {}, 200, "", Kind::network},
        {"204 with a length", "HTTP/1.1 204 No Content\r\nContent-Length: 1234\r\n\r\n", {}, 204, "", std::nullopt},
        {"304 with a chunked body",
         "HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
         {},
         304,
         "",
         std::nullopt,
         true},
        {"HEAD with a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n",
         {.headRequest = true},
         200,
         "",
         std::nullopt},
        {"interim response first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\nx",
         {},
         201,
         "x",
         std::nullopt},
        {"until the end of the stream", "HTTP/1.0 200 OK\r\n\r\nto the end", {}, 200, "to the end", std::nullopt},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", {}, 200, "", Kind::remoteClosed},
        {"bytes after the response",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 408 Request Timeout\r\n\r\n",
         {},
         200,
         "ok",
         std::nullopt,
         true},
        {"head over its cap",
         "HTTP/1.1 200 OK\r\nX-Long: " + std::string(200, 'v') + "\r\n\r\n",
         {.maxHeadBytes = 128},
         0,
         "",
         Kind::tooManyBytes},
        {"trailers over the cap",
         chunked + "0\r\nX-Long: " + std::string(200, 'v') + "\r\n\r\n",
         {.maxHeadBytes = 100},
         200,
         "",
         Kind::tooManyBytes},
        {"blanks after a trailer value over the cap",
         chunked + "0\r\nX-A: v" + std::string(200, ' ') + "\r\n\r\n",
         {.maxHeadBytes = 100},
         200,
         "",
         Kind::tooManyBytes},
        {"switching protocols unasked",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n",
         {},
         0,
         "",
         Kind::network},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", {}, 0, "", Kind::network},
        // Chunk extensions as RFC 9112 (7.1.1) allows them, and as it does not.
        {"chunk extensions", chunked + "5;a=b;c=d\r\nhello\r\n0\r\n\r\n", {}, 200, "hello", std::nullopt},
        {"quoted chunk extension",
         chunked + "5;foo=bar;baz=\"q\"\r\nhello\r\n0\r\n\r\n",
         {},
         200,
         "hello",
         std::nullopt},
        {"blank before a chunk extension",
         chunked + "5 ;foo=bar\r\nhello\r\n0\r\n\r\n",
         {},
         200,
         "hello",
         std::nullopt},
        {"blanks around every part",
         chunked + "5\t; a = \"x\\\"y;z\" ;b\t;c=d\r\nhello\r\n0;last=1\r\n\r\n",
         {},
         200,
         "hello",
         std::nullopt},
        {"extensions on several chunks",
         chunked + "2;a=1\r\nhe\r\n3;b;c=\"\"\r\nllo\r\n0\r\n\r\n",
         {},
         200,
         "hello",
         std::nullopt},
        {"blank after the chunk size alone", chunked + "5 \r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"blank after an extension value", chunked + "5;a=b \r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"extension without a name", chunked + "5;=b\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"empty extension", chunked + "5;\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"extension without a value", chunked + "5;a=\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"unclosed quoted extension", chunked + "5;a=\"b\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"separator in an extension name", chunked + "5;a/b=c\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"extension before the size", chunked + ";a=b\r\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        {"bare line feed after an extension", chunked + "5;a=b\nhello\r\n0\r\n\r\n", {}, 200, "", Kind::network},
        // A status is three digits from 100 (0 is also the parser's "no status").
        {"status 24", "HTTP/1.1 24 X\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"status 0", "HTTP/1.1 0 Zero\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"status 7", "HTTP/1.1 7 X\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"status 099", "HTTP/1.1 099 X\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"status of four digits", "HTTP/1.1 0200 OK\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"no status", "HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n", {}, 0, "", Kind::network},
        {"interim status of two digits",
         "HTTP/1.1 10 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         {},
         0,
         "",
         Kind::network},
        {"final status of two digits after an interim one",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 20 OK\r\nContent-Length: 0\r\n\r\n",
         {},
         0,
         "",
         Kind::network},
        {"status 999 without a reason", "HTTP/1.1 999\r\nContent-Length: 1\r\n\r\nx", {}, 999, "x", std::nullopt},
        {"status 100 is interim",
         "HTTP/1.1 100 Go\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
         {},
         200,
         "",
         std::nullopt},
        // Line ends: a bare LF ends the status line wherever it stands (RFC 9112, 2.2); a CR must be followed
        // by LF in every line, and is data in a body.
        {"bare LF right after the code", "HTTP/1.1 200\nContent-Length: 1\r\n\r\nx", {}, 200, "x", std::nullopt},
        {"bare LF after the reason", "HTTP/1.1 200 OK\nContent-Length: 1\r\n\r\nx", {}, 200, "x", std::nullopt},
        {"bare LF after an interim code", "HTTP/1.1 100\n\r\nHTTP/1.1 204\n\r\n", {}, 204, "", std::nullopt},
        {"bare LF after a code of two digits",
         "HTTP/1.1 20\nContent-Length: 1\r\n\r\nx",
         {},
         0,
         "",
         Kind::network,
         false,
         "three-digit code"},
        {"bare CR after the code",
         "HTTP/1.1 200\rXContent-Length: 1\r\n\r\nx",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after the reason",
         "HTTP/1.1 200 OK\rXContent-Length: 1\r\n\r\nx",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after an empty field value",
         "HTTP/1.1 200 OK\r\nX-Empty:\rXContent-Length: 1\r\n\r\nx",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR ending the head",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\rXx",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR ending an interim head",
         "HTTP/1.1 100 Continue\r\n\rXHTTP/1.1 204 No Content\r\n\r\n",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after a chunk size",
         chunked + "5\rXhello\r\n0\r\n\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after a chunk extension",
         chunked + "5;a=b\rXhello\r\n0\r\n\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after a quoted chunk extension",
         chunked + "5;a=\"b\"\rXhello\r\n0\r\n\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after an extension name",
         chunked + "5;a\rXhello\r\n0\r\n\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR after the last chunk size",
         chunked + "5\r\nhello\r\n0\rX\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR in a trailer field",
         chunked + "0\r\nX-T:\rX\r\n\r\n",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"bare CR ending the trailers",
         chunked + "0\r\nX-T: 1\r\n\rX",
         {},
         200,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"CR in a body of known length",
         "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\rX\r\r",
         {},
         200,
         "\rX\r\r",
         std::nullopt},
        {"CR in chunk data", chunked + "3\r\n\rX\r\r\n1\r\n\r\r\n0\r\n\r\n", {}, 200, "\rX\r\r", std::nullopt},
        {"CR in a body to the end of the stream", "HTTP/1.0 200 OK\r\n\r\n\rX\r", {}, 200, "\rX\r", std::nullopt},
        {"nothing before the end of the stream",
         "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n",
         {},
         200,
         "",
         std::nullopt},
        {"nothing of a body of known length",
         "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n",
         {},
         200,
         "",
         Kind::remoteClosed},
        {"nothing of a chunked body", chunked, {}, 200, "", Kind::remoteClosed},
        // A field value is read without the blanks around it (RFC 9112, 5), the framing fields included.
        {"blanks around field values",
         "HTTP/1.1 200 OK\r\nX-A:\tv\t\r\nX-B:  two \t words \t \r\nX-C: \t \r\nX-D:d\r\nContent-Length: 0\r\n\r\n",
         {},
         200,
         "",
         std::nullopt,
         false,
         "",
         Headers{{"X-A", "v"}, {"X-B", "two \t words"}, {"X-C", ""}, {"X-D", "d"}, {"Content-Length", "0"}}},
        {"blank after a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3 \r\n\r\nabc",
         {},
         200,
         "abc",
         std::nullopt,
         false,
         "",
         Headers{{"Content-Length", "3"}}},
        {"tab after a length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\t\r\n\r\nabc",
         {},
         200,
         "abc",
         std::nullopt,
         false,
         "",
         Headers{{"Content-Length", "3"}}},
        {"tab after chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\t\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         {},
         200,
         "abc",
         std::nullopt},
        {"blank after gzip",
         "HTTP/1.1 200 OK\r\nContent-Encoding: gzip \r\nContent-Length: 23\r\n\r\n" + std::string(gzippedAbc, 23),
         {.decompression = true},
         200,
         "abc",
         std::nullopt},
        {"blanks after a bare LF ending the status line",
         "HTTP/1.1 200 OK\nContent-Length: 1\t \r\n\r\nx",
         {},
         200,
         "x",
         std::nullopt},
        {"blanks after a bare LF right after the code",
         "HTTP/1.1 200\nContent-Length: 1\t\r\n\r\nx",
         {},
         200,
         "x",
         std::nullopt},
        {"blanks in an interim head and the final one",
         "HTTP/1.1 100 Continue\r\nX-I: i \r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\t\r\n\r\nx",
         {},
         200,
         "x",
         std::nullopt,
         false,
         "",
         Headers{{"Content-Length", "1"}}},
        {"blanks after a folded value",
         "HTTP/1.1 200 OK\r\nX-F: a \r\n b \r\n \r\nContent-Length: 0\r\n\r\n",
         {},
         200,
         "",
         std::nullopt,
         false,
         "",
         Headers{{"X-F", "a b"}, {"Content-Length", "0"}}},
        {"blank before a bare CR",
         "HTTP/1.1 200 OK\r\nX-A: v \rXContent-Length: 1\r\n\r\nx",
         {},
         0,
         "",
         Kind::network,
         false,
         bareCarriageReturn},
        {"blank after a field name without a colon",
         "HTTP/1.1 200 OK\r\nX-A \r\nContent-Length: 0\r\n\r\n",
         {},
         0,
         "",
         Kind::network,
         false,
         "Invalid header token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // After a fault the body and completion are left unchecked, since they depend on where the
        // bytes were cut.
        auto check = [&](const Parsed& parsed) {
            EXPECT_EQ(parsed.failure, c.failure);
            EXPECT_EQ(parsed.status, c.status);
            // An empty expected message matches any fault text, since find of an empty string
            // returns 0.
            EXPECT_NE(parsed.message.find(c.message), std::string::npos) << parsed.message;
            if (c.headers) {
                EXPECT_EQ(parsed.headers, *c.headers);
            }
            if (!c.failure) {
                EXPECT_EQ(parsed.body, c.body);
                EXPECT_TRUE(parsed.complete);
                EXPECT_EQ(parsed.extraBytes, c.extraBytes);
            }
        };
        // Three feeding patterns: 0 is one push, 1 is byte by byte, and 7 gives pieces that end at
        // different places in each case.
        for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE("pieces of " + std::to_string(step));
            check(parse(c.wire, step, c.options));
        }
        // A wire of n bytes gives n - 1 runs, each with one two-piece split. For example, a cut at
        // 5 gives "HTTP/" and the rest.
        for (std::size_t cut = 1; cut < c.wire.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            check(parseCut(c.wire, {cut}, c.options));
        }
    }
}

// Random values of every length class, of blanks and visible bytes, and lengths between random blanks: each value
// is read without the blanks around it and with those inside it, whole, byte by byte and cut anywhere.
TEST(HttpResponseParserTest, FieldValuesLoseTheBlanksAroundThemAndKeepThoseInside) {
    // A fixed seed makes every run draw the same values, so a failure can be reproduced.
    std::mt19937 random(44);
    // Each byte is drawn as random() % alphabet.size(). In the 16-byte alphabet used below, two
    // spaces and two tabs make about a quarter of the bytes blanks.
    auto text = [&](std::size_t length, std::string_view alphabet) {
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            out += alphabet[random() % alphabet.size()];
        }
        return out;
    };
    // Computes the expected value without the parser: leading and trailing spaces and tabs are
    // cut, and an all-blank value becomes empty. For example, " \ta b\t" gives "a b".
    auto trimmed = [](const std::string& value) {
        const auto first = value.find_first_not_of(" \t");
        return first == std::string::npos ? std::string()
                                          : value.substr(first, value.find_last_not_of(" \t") + 1 - first);
    };
    // Lengths run from empty up to 5000 bytes, and each length gets 20 random values.
    for (std::size_t length : {0, 1, 2, 3, 5, 16, 100, 5000}) {
        for (int round = 0; round < 20; ++round) {
            // Besides blanks, the alphabet has quote, colon, semicolon, comma and equals, which
            // must stay plain value bytes.
            const std::string value = text(length, " \t \t!\"#az~09:;,=");
            // No blank follows "X-V:", so only the value's own leading blanks are there to trim.
            // Content-Length gets 0 to 3 random blanks on each side of "1", which checks that the
            // framing value is trimmed before it is read as a length.
            const std::string wire = "HTTP/1.1 200 OK\r\nX-V:" + value +
                                     "\r\nContent-Length:" + text(random() % 4, " \t") + "1" +
                                     text(random() % 4, " \t") + "\r\n\r\nx";
            SCOPED_TRACE(testing::PrintToString(wire));
            const Headers expected{{"X-V", trimmed(value)}, {"Content-Length", "1"}};
            for (const auto& parsed :
                 {parse(wire, 0), parse(wire, 1), parseCut(wire, {1 + random() % (wire.size() - 1)})}) {
                // The fault text is streamed so a failing run shows why.
                EXPECT_EQ(parsed.failure, std::nullopt) << parsed.message;
                EXPECT_EQ(parsed.headers, expected);
                EXPECT_EQ(parsed.body, "x");
            }
        }
    }
}

// Fed in 3-byte pieces. The trailer X-Last arrives as "3 \t" and must be trimmed to "3", and
// X-Empty is kept with an empty value. No trailer may appear among the head's fields.
TEST(HttpResponseParserTest, TrailersAreKeptApartFromTheHead) {
    auto parsed = parse("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-Head: h\r\n\r\n"
                        "2\r\nok\r\n0\r\nX-One: 1\r\nX-Empty:\r\nX-Last: 3 \t\r\n\r\n",
                        3);
    EXPECT_EQ(parsed.headers, (Headers{{"Transfer-Encoding", "chunked"}, {"X-Head", "h"}}));
    EXPECT_EQ(parsed.trailers, (Headers{{"X-One", "1"}, {"X-Empty", ""}, {"X-Last", "3"}}));
    // The response is HTTP/1.1 with no Connection field and a chunked body that ends properly, so
    // the connection is expected to stay open.
    EXPECT_TRUE(parsed.keepAlive);
}

// Each case sends its whole wire at once and then sets a limit of 10. "announced over" sends no
// body bytes, so its fault can come only from the announced length of 11. The chunked case has
// chunks of 6 and 5, one byte over the limit.
TEST(HttpResponseParserTest, TheBodyLimitCountsTheBytesHandedOut) {
    struct LimitCase {
        const char* name;
        std::string wire;
        bool passes;
    };
    const std::vector<LimitCase> cases = {
        {"announced over", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", false},
        {"exactly the limit", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n0123456789", true},
        {"chunks over", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n5\r\n6789a\r\n0\r\n\r\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResponseParser parser;
        parser.push(std::span(reinterpret_cast<const std::uint8_t*>(c.wire.data()), c.wire.size()));
        // Stops the case if the head is not in, since the limit is set only after the head, as
        // parseCut does.
        ASSERT_TRUE(parser.headComplete());
        std::optional<Kind> failure;
        std::size_t taken = 0;
        // limitBody sits inside the try because the fault for an announced length may be thrown
        // there rather than by takeBody.
        try {
            parser.limitBody(10);
            while (auto piece = parser.takeBody()) {
                taken += piece->size();
            }
        } catch (const HttpError& error) {
            failure = error.kind();
        }
        EXPECT_EQ(failure, c.passes ? std::nullopt : std::optional(Kind::tooManyBytes));
        // Even when the limit fails, no more than 10 bytes may have been handed out before the
        // fault.
        EXPECT_LE(taken, 10u);
    }
}

// A gzip body whose check fails after 1000 inflated bytes (found by fuzz_http_response): the limit is met before
// the damage in the inflated bytes, so it is the fault, whether the body came whole or byte by byte.
TEST(HttpResponseParserTest, AnInflatedBodyMeetsItsLimitBeforeLaterDamage) {
    // The explicit length 115 is needed because the gzip bytes contain NULs. Built from the
    // literal alone, the string would stop at the first NUL.
    const std::string wire("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n21\r\n"
                           "\x1f\x8b\x08\x00\xc8\xd3\x1e\x6b\x02\xff\xcb\xc9\xcc\x4b\xe5\xca\x19\x25\x46\x89\x51"
                           "\x62\x38\x13\x00\x61\x37\xcd\xb7\xe8\x03\x00\x00\r\n0\r\n\r\n",
                           115);
    struct LimitCase {
        std::size_t limit;
        Kind failure;
    };
    // Limits 704 and 999 stop the body before the 1000 inflated bytes that come ahead of the
    // damage, so tooManyBytes is expected. At 1000 those bytes fit within the limit, so the damage
    // is reached first and gives a network fault; 64 KiB behaves the same way.
    for (const auto& c : {LimitCase{704, Kind::tooManyBytes}, LimitCase{999, Kind::tooManyBytes},
                          LimitCase{1000, Kind::network}, LimitCase{64 * 1024, Kind::network}}) {
        SCOPED_TRACE(c.limit);
        for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(step);
            // The limit goes in through parse, so it is applied right after the head completes,
            // for each feeding pattern.
            auto parsed = parse(wire, step, {.decompression = true}, c.limit);
            EXPECT_EQ(parsed.failure, c.failure);
        }
    }
}

} // namespace
