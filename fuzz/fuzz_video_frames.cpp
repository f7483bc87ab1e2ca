// Binary video frames from a recorder. The first two bytes pick the protocol version, the receive block size
// and a chunk pattern; the rest is the stream. Property: the stream fed whole and fed in chunks (so frames
// straddle reads and receive blocks) gives the same frames and the same error, and every payload has the
// announced length. Format records are parsed too, and never read past their payload.
#include "NvrAPI/NVRError.hpp"
#include "NvrNet/Video/LiveVideoFormatCoding.hpp"
#include "NvrNet/Video/NVRBinaryProtocolDecoder.hpp"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

struct Outcome {
    std::vector<std::pair<nvr::VideoFrameHeader, std::vector<std::uint8_t>>> frames;
    std::optional<std::string> error;
};

Outcome decode(int version, std::size_t blockSize, std::span<const std::uint8_t> stream, std::uint8_t pattern) {
    nvr::NVRBinaryProtocolDecoder decoder(version, blockSize);
    Outcome out;
    std::size_t step = 0;
    try {
        while (!stream.empty()) {
            std::size_t chunk = pattern == 0 ? stream.size() : 1 + (pattern * (step + 1) * 7919u) % (pattern * 4u);
            ++step;
            chunk = std::min(chunk, stream.size());
            decoder.feed(stream.first(chunk), [&](nvr::DecodedVideoFrame frame) {
                if (frame.payload.size() != frame.header.payloadLength)
                    std::abort();
                if (frame.header.senderHostFiletime.has_value() != (version == 3))
                    std::abort();
                if (frame.header.payloadType == 0) {
                    auto bytes = frame.payload.bytes();
                    std::size_t before = bytes.size();
                    try {
                        (void)nvr::deserializeLiveVideoFormat(bytes);
                        if (bytes.size() > before || before - bytes.size() < 15)
                            std::abort();
                    } catch (const nvr::NVRError& error) {
                        if (error.kind() != nvr::NVRError::Kind::transientFailure)
                            std::abort();
                    }
                }
                out.frames.emplace_back(frame.header, frame.payload.toVector());
            });
            stream = stream.subspan(chunk);
        }
    } catch (const nvr::NVRError& error) {
        out.error = error.text();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    int version = (data[0] & 1) ? 3 : 2;
    std::size_t blockSize = 16u << ((data[0] >> 1) & 7); // 16 bytes to 2 KiB: frames often outgrow a block
    std::uint8_t pattern = data[1];
    std::span<const std::uint8_t> stream(data + 2, size - 2);

    Outcome whole = decode(version, nvr::NVRBinaryProtocolDecoder::defaultBlockSize, stream, 0);
    Outcome chunked = decode(version, blockSize, stream, pattern == 0 ? 1 : pattern);
    if (whole.error != chunked.error || whole.frames.size() != chunked.frames.size())
        std::abort();
    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        if (!(whole.frames[i].first == chunked.frames[i].first) || whole.frames[i].second != chunked.frames[i].second)
            std::abort();
    }
    return 0;
}
