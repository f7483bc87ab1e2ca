#pragma once

#include "NvrAPI/LiveVideoStreamReceiver.hpp"
#include "NvrAPI/PlaybackSession.hpp"
#include "NvrAPI/VideoFrame.hpp"
#include "Platform/Async/AsyncStream.hpp"

#include <cstdint>
#include <optional>

namespace nvr {

// Turns a playback session's receiver calls into events on a bounded stream (playbackEventBuffer events kept,
// the oldest first). When the stream refuses a frame because its consumer fell behind, frames are dropped up to
// the next key frame, so decoding never resumes in the middle of a group of pictures. A format change refused in
// that time is kept and offered again right before that key frame: the frames after it may need it.
class PlaybackBinaryReceiver final : public LiveVideoStreamReceiver {
public:
    static constexpr std::size_t playbackEventBuffer = 60;
    using Continuation = platform::AsyncThrowingStream<PlaybackEvent>::Continuation;

    // Arrival times count from now.
    explicit PlaybackBinaryReceiver(Continuation continuation, VideoFrameMaker maker = VideoFrameMaker());

    void onFormatChanged(const LiveVideoFormat& format) override;
    void onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length, std::uint64_t timestamp,
                           std::optional<std::uint64_t> senderHostFiletime, bool isKeyframe) override;
    // Finishes the stream: normally without an error, else with it. A report after the end changes nothing.
    void onSessionEnded(const std::optional<NVRError>& error) override;

    bool isBufferOverflowing() const { return isBufferOverflowing_; }

private:
    Continuation continuation_;
    VideoFrameMaker maker_;
    bool isBufferOverflowing_ = false;
    std::optional<LiveVideoFormat> refusedFormat_;
};

} // namespace nvr
