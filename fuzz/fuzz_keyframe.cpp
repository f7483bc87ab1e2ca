// Length-prefixed H.264/H.265 payloads from the network: the key-frame tests walk outside lengths. Property:
// an access unit that the strict H.265 IDR scan accepts is a key frame for the general test as well.
#include "NvrNet/Media/NalScan.hpp"
#include "NvrNet/Media/VideoFrameAnalyzer.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exactly sized copy, so any read past the end is caught.
    const auto buffer = nvr::ByteBuffer::copying(data, size);
    const bool h264 = nvr::VideoFrameAnalyzer::isKeyframe(buffer, nvr::CodecType::h264);
    const bool h265 = nvr::VideoFrameAnalyzer::isKeyframe(buffer, nvr::CodecType::h265);
    const bool idr = nvr::NalScan::isH265IDR_HVCC(buffer);
    if (!nvr::VideoFrameAnalyzer::isKeyframe(buffer, nvr::CodecType::jpeg) || (idr && !h265)) {
        std::abort();
    }
    (void)h264;
    return 0;
}
