#pragma once

// The interfaces through which camera inputs, their delegates and frame processors meet. Every operation
// is awaited by its caller; none has a default.

#include "NvrNet/Media/CameraError.hpp"
#include "NvrNet/Media/Frame.hpp"
#include "Platform/Async/Asio.hpp"
#include "Platform/Http/Url.hpp"

#include <cstdint>
#include <memory>

namespace nvr {

// What a camera input reports to. Held by reference (a shared pointer), never copied: the input calls
// back the very object that started it.
class CameraCaptureDelegate {
public:
    virtual ~CameraCaptureDelegate() = default;
    // One captured picture.
    virtual asio::awaitable<void> didCaptureFrame(Frame frame) = 0;
    // A failure after which the input carries on by itself.
    virtual asio::awaitable<void> didFail(CameraError error) = 0;
    // The input's delivery loop has ended.
    virtual asio::awaitable<void> didStop() = 0;
};

// A source of camera frames.
class CameraInput {
public:
    virtual ~CameraInput() = default;
    // The camera's identifier.
    virtual std::int64_t id() const = 0;
    // Where the input reads from.
    virtual const platform::http::Url& url() const = 0;
    // Begins delivering frames to `delegate` and returns once delivery is under way.
    virtual asio::awaitable<void> start(std::shared_ptr<CameraCaptureDelegate> delegate) = 0;
    // Ends delivery.
    virtual asio::awaitable<void> stop() = 0;
};

// Looks at frames one by one.
class FrameProcessor {
public:
    virtual ~FrameProcessor() = default;
    // True when the processor found what it looks for in this frame.
    virtual asio::awaitable<bool> process(Frame frame) = 0;
};

// Sinks for frames: shown, recorded, sent on.
class FrameOutput {
public:
    virtual ~FrameOutput() = default;
    virtual asio::awaitable<void> output(Frame frame) = 0;
};
class FrameRecorder {
public:
    virtual ~FrameRecorder() = default;
    virtual asio::awaitable<void> record(Frame frame) = 0;
};
class FrameBroadcaster {
public:
    virtual ~FrameBroadcaster() = default;
    virtual asio::awaitable<void> broadcast(Frame frame) = 0;
};

} // namespace nvr
