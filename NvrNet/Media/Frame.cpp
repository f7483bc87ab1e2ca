/*
 * Builds frames and derives a presentation time from the FILETIME when no pts was given.
 */
#include "NvrNet/Media/Frame.hpp"

#include "NvrAPI/FiletimeTicks.hpp"

namespace nvr {

namespace {
// With 100 ns ticks this is 100,000 ticks per hundredth of a second.
constexpr std::int64_t ticksPerHundredth = FiletimeTicks::unitsPerSecond / 100;
}

Frame::Frame(std::uint64_t sequence, std::int64_t filetime, std::optional<MediaTime> pts, CodecType codecType,
             ByteBuffer originalBuffer, std::optional<Dimensions> dimensions,
             std::shared_ptr<DecompressedBuffer> decompressedBuffer, std::optional<ParameterSets> parameterSets)
    : sequence(sequence), filetime(filetime), pts(pts), codecType(codecType), originalBuffer(std::move(originalBuffer)),
      decompressedBuffer(std::move(decompressedBuffer)), dimensions(dimensions),
      parameterSets(std::move(parameterSets)) {}

Frame::Frame(std::uint64_t sequence, ByteBuffer jpeg, std::optional<Dimensions> dimensions,
             std::optional<ParameterSets> parameterSets)
    : Frame(sequence, FiletimeTicks::now(), std::nullopt, CodecType::jpeg, std::move(jpeg), dimensions, nullptr,
            std::move(parameterSets)) {}

MediaTime Frame::PTS() const {
    if (pts) {
        return *pts;
    }
    // Integer division drops any remainder: filetime 1,234,567 gives 12 at scale 100, that is 0.12
    // s.
    return MediaTime{filetime / ticksPerHundredth, 100};
}

} // namespace nvr
