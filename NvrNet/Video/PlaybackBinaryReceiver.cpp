/*
 * Feeds a playback event stream from receiver callbacks and keeps two pieces of state between
 * calls. One is whether frames are being skipped after the stream refused one. The other is a
 * format the stream refused that still has to be delivered before the next frame.
 */
#include "NvrNet/Video/PlaybackBinaryReceiver.hpp"

#include "NvrAPI/NVRError.hpp"

namespace nvr {

PlaybackBinaryReceiver::PlaybackBinaryReceiver(Continuation continuation, VideoFrameMaker maker)
    : continuation_(std::move(continuation)), maker_(maker) {}

void PlaybackBinaryReceiver::onFormatChanged(const LiveVideoFormat& format) {
    // A refused ready is kept for the next frame; an accepted one clears any older refused format.
    if (continuation_.yield(PlaybackEvent::ready(format)).isDropped())
        refusedFormat_ = format;
    else
        refusedFormat_.reset();
}

void PlaybackBinaryReceiver::onNALUnitReceived(const std::uint8_t* pointer, std::uint32_t length,
                                               std::uint64_t timestamp, std::optional<std::uint64_t>, bool isKeyframe) {
    if (isBufferOverflowing_) {
        if (!isKeyframe)
            return;
        isBufferOverflowing_ = false;
    }
    if (refusedFormat_) {
        // The format goes first, or the key frame would reach the consumer without what decodes it.
        if (continuation_.yield(PlaybackEvent::ready(*refusedFormat_)).isDropped()) {
            // The format was refused again, so skipping goes on: this key frame is dropped, and
            // the next key frame retries the format.
            isBufferOverflowing_ = true;
            return;
        }
        refusedFormat_.reset();
    }
    auto result = continuation_.yield(PlaybackEvent::frame(maker_.make(pointer, length, timestamp, isKeyframe)));
    if (result.isDropped())
        isBufferOverflowing_ = true;
}

void PlaybackBinaryReceiver::onSessionEnded(const std::optional<NVRError>& error) {
    if (error)
        continuation_.finish(std::make_exception_ptr(*error));
    else
        continuation_.finish();
}

} // namespace nvr
