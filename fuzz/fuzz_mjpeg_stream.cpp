// The MJPEG stream parser on outside bytes, fed in pieces whose sizes come from the input. Beyond not
// crashing: with a cap the input cannot reach, the pictures are exactly those of the byte-at-a-time rule
// (markers only with both bytes in one piece); with a small cap, every picture runs from FF D8 to FF D9
// and stays within the cap.
#include "NvrNet/Media/JPEGStreamParser.hpp"
#include "tests/support/JpegByteRule.hpp"

#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // First byte: the piece size pattern; second: the small cap.
    const std::size_t step = 1 + data[0] % 61;
    const std::size_t smallCap = 2 + data[1] % 64;
    data += 2;
    size -= 2;

    nvr::JPEGStreamParser parser;
    nvr::JPEGStreamParser capped(smallCap);
    testing_support::JpegByteRule reference;
    std::size_t from = 0;
    std::size_t round = 0;
    while (from < size) {
        std::size_t length = std::min(size - from, (step * ++round) % 67);
        std::vector<Bytes> got;
        for (auto& picture : parser.feed({data + from, length})) {
            got.push_back(picture.toVector());
        }
        if (got != reference.feed(data + from, length) || parser.inJPEG() != reference.inJPEG) {
            std::abort();
        }
        for (auto& picture : capped.feed({data + from, length})) {
            auto bytes = picture.bytes();
            if (bytes.size() < 4 || bytes.size() > smallCap || bytes[0] != 0xFF || bytes[1] != 0xD8 ||
                bytes[bytes.size() - 2] != 0xFF || bytes.back() != 0xD9) {
                std::abort();
            }
        }
        from += length;
    }
    return 0;
}
