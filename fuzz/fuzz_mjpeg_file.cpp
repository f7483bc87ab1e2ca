// The MJPEG recording file reader on outside bytes. Beyond not crashing: what it accepts has at most one
// frame per 20 index bytes, pictures that fit in the file, and numbering by index position.
#include "NvrNet/Media/MJPEGFile.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto frames = nvr::MJPEGFileReader::parse({data, size});
        std::size_t pictureBytes = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i].sequence != i || frames[i].codecType != nvr::CodecType::jpeg) {
                std::abort();
            }
            pictureBytes = frames[i].originalBuffer.size();
            if (pictureBytes > size) {
                std::abort();
            }
        }
        if (frames.size() > size / 20) {
            std::abort();
        }
    } catch (const nvr::MJPEGError&) {
    }
    return 0;
}
