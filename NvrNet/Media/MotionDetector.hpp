#pragma once

#include "NvrNet/Media/BasicMotionDetector.hpp"
#include "NvrNet/Media/MediaInterfaces.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/SystemLog/SystemLog.hpp"

namespace nvr {

// Motion detection over the decoded frames of one camera: frames from any task are compared one after
// the other, each with the frame compared just before it. Logs at debug level only.
class MotionDetector : public platform::SerializedObject, public FrameProcessor {
public:
    static constexpr float defaultThreshold = 15.0f;
    static constexpr std::ptrdiff_t defaultTargetSize = 64;

    explicit MotionDetector(const asio::any_io_executor& executor);

    // True when motion was seen in the frame; false as well for a frame that was not decoded.
    asio::awaitable<bool> process(Frame frame) override;

private:
    bool processNow(const Frame& frame);

    BasicMotionDetector detector_;
    platform::SystemLog log_;
};

} // namespace nvr
