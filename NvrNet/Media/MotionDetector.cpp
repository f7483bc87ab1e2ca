/*
 * Passes decoded frames to a BasicMotionDetector one at a time. process queues the work on the
 * object's serializer, so calls from different tasks never overlap inside the detector; processNow
 * checks for an image, runs detection and logs.
 */
#include "NvrNet/Media/MotionDetector.hpp"

#include <string>

namespace nvr {

MotionDetector::MotionDetector(const asio::any_io_executor& executor)
    : SerializedObject(executor), detector_(defaultThreshold, defaultTargetSize),
      log_("Pellucam", "MotionFrameProcessor") {}

asio::awaitable<bool> MotionDetector::process(Frame frame) {
    // The frame is moved into the closure so it lives until the queued work runs.
    return serialized([this, frame = std::move(frame)]() -> asio::awaitable<bool> { co_return processNow(frame); });
}

bool MotionDetector::processNow(const Frame& frame) {
    if (!frame.decompressedBuffer || !frame.decompressedBuffer->buffer()) {
        log_.debug("Frame " + std::to_string(frame.sequence) + " has no decoded image");
        return false;
    }
    if (!detector_.detectMotion(frame.decompressedBuffer->buffer())) {
        return false;
    }
    log_.debug("Motion detected for frame " + std::to_string(frame.sequence));
    return true;
}

} // namespace nvr
