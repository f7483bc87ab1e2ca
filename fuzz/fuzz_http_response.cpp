// The HTTP response parser fed a byte stream in pieces. The first byte picks the options (a HEAD request,
// inflation, a small head cap, a body limit), the second seeds where the stream is cut; the rest is the stream.
// Property: the stream parsed in one piece, byte by byte, and in pieces of seeded sizes gives the same head,
// trailers, body, end state and fault.
#include "Platform/Http/ResponseParser.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using platform::http::HttpError;
using platform::http::ResponseParser;
using platform::http::ResponseParserOptions;

struct Outcome {
    bool headComplete = false;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::uint64_t> contentLength;
    std::vector<std::pair<std::string, std::string>> trailers;
    std::string body;
    bool complete = false;
    bool keepAlive = false;
    bool extraBytes = false;
    bool bodyEnded = false;
    std::string failure; // "kind(details)", empty for none

    bool operator==(const Outcome&) const = default;
};

struct Setup {
    ResponseParserOptions options;
    std::optional<std::size_t> bodyLimit;
};

// Cut points: every piece size comes from a small generator seeded by the input.
std::vector<std::size_t> cuts(std::size_t size, std::uint8_t seed, bool byteByByte) {
    std::vector<std::size_t> sizes;
    std::uint32_t state = 0x9e3779b9u ^ seed;
    std::size_t left = size;
    while (left > 0) {
        std::size_t piece = 1;
        if (!byteByByte) {
            state = state * 1664525u + 1013904223u;
            piece = 1 + (state >> 16) % 97;
        }
        piece = std::min(piece, left);
        sizes.push_back(piece);
        left -= piece;
    }
    return sizes;
}

Outcome parse(const Setup& setup, std::span<const std::uint8_t> stream, const std::vector<std::size_t>& pieces) {
    ResponseParser parser(setup.options);
    Outcome outcome;
    bool limited = false;
    auto drain = [&]() -> bool {
        try {
            if (parser.headComplete() && setup.bodyLimit && !limited) {
                limited = true;
                parser.limitBody(*setup.bodyLimit);
            }
            while (auto piece = parser.takeBody()) {
                outcome.body.append(piece->begin(), piece->end());
            }
        } catch (const HttpError& error) {
            outcome.failure = error.debugDescription();
            return false;
        }
        return true;
    };
    std::size_t at = 0;
    bool going = true;
    for (std::size_t size : pieces) {
        auto piece = stream.subspan(at, size);
        at += size;
        parser.push(piece);
        if (!drain()) {
            going = false;
            break;
        }
    }
    if (going) {
        parser.finish();
        drain();
    }
    outcome.headComplete = parser.headComplete();
    if (outcome.headComplete) {
        outcome.status = parser.status();
        outcome.headers = parser.headers().fields();
        outcome.contentLength = parser.contentLength();
    }
    outcome.complete = parser.messageComplete();
    if (outcome.complete) {
        outcome.trailers = parser.trailers().fields();
        outcome.keepAlive = parser.keepAlive();
        outcome.extraBytes = parser.hasExtraBytes();
    }
    outcome.bodyEnded = parser.bodyEnded();
    // A fault reported before the body was read (or a time the body was never asked for) still counts.
    if (outcome.failure.empty() && parser.failure()) {
        outcome.failure = parser.failure()->debugDescription();
    }
    if (!outcome.failure.empty()) {
        // How much of the body came out before the fault, and how far the parser had read when it was
        // raised, depend on the pieces; the head and the fault itself do not.
        Outcome failed;
        failed.headComplete = outcome.headComplete;
        failed.status = outcome.status;
        failed.headers = std::move(outcome.headers);
        failed.contentLength = outcome.contentLength;
        failed.failure = std::move(outcome.failure);
        return failed;
    }
    return outcome;
}

void report(const char* what, const Outcome& a, const Outcome& b) {
    std::fprintf(stderr, "%s differ: status %d/%d body %zu/%zu complete %d/%d extra %d/%d failure '%s' / '%s'\n", what,
                 a.status, b.status, a.body.size(), b.body.size(), a.complete, b.complete, a.extraBytes, b.extraBytes,
                 a.failure.c_str(), b.failure.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    Setup setup;
    setup.options.headRequest = data[0] & 1;
    setup.options.decompression = data[0] & 2;
    if (data[0] & 4) {
        setup.options.maxHeadBytes = 64 + (data[0] >> 4) * 16;
    }
    if (data[0] & 8) {
        setup.bodyLimit = static_cast<std::size_t>(data[0] >> 4) * 64;
    }
    const std::uint8_t seed = data[1];
    std::span<const std::uint8_t> stream(data + 2, size - 2);

    const Outcome whole =
        parse(setup, stream, stream.empty() ? std::vector<std::size_t>{} : std::vector{stream.size()});
    const Outcome bytes = parse(setup, stream, cuts(stream.size(), seed, true));
    if (!(whole == bytes)) {
        report("whole and byte by byte", whole, bytes);
    }
    const Outcome pieces = parse(setup, stream, cuts(stream.size(), seed, false));
    if (!(whole == pieces)) {
        report("whole and seeded pieces", whole, pieces);
    }
    return 0;
}
