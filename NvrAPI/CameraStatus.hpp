#pragma once

// A camera's health as the recorder reports it, and a pushed runtime change of a camera.

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct CameraStatus {
    enum class State : std::int64_t {
        completed = 0,
        pending = 1,
        notStarted = 2,
        failed = 3,
        accessDenied = 4,
        unknown = -1,
    };
    enum class RecordingState : std::int64_t {
        noErrors = 0,
        notStarted = 1,
        error = 100,
        unknown = -1,
    };

    State addressState = State::unknown;
    std::optional<std::string> addressError;
    State initState = State::unknown;
    std::optional<std::string> initError;
    State videoState = State::unknown;
    std::optional<std::string> videoError;
    std::optional<std::string> codec;
    std::optional<std::string> resolution; // normally "<width>x<height>"
    RecordingState recState = RecordingState::unknown;
    std::optional<std::string> recStateError;
    std::int64_t bitrate = 0; // bits per second
    double framerate = 0;     // frames per second

    // No case for a number outside the table.
    static std::optional<State> stateFromRaw(std::int64_t raw);
    static std::optional<RecordingState> recordingStateFromRaw(std::int64_t raw);

    // "1920×1080 · H264 · 25 fps · 4.0 Mbps" from whichever of these values are there; absent when none is.
    std::optional<std::string> videoSummary() const;

    // "640x480" -> "640×480" when the text is exactly two runs of numeric characters (any character with a
    // numeric value, "四x三" included) around lower-case "x"
    // separators; any other text comes back unchanged.
    static std::string prettyResolution(const std::string& text);
    // "25 fps" when within 0.05 of a whole number, else one decimal ("29.5 fps").
    static std::string formatFramerate(double rate);
    // Absent below 1000; "<n> kbps" below a million (truncated); "<x.y> Mbps" from there.
    static std::optional<std::string> formatBitrate(std::int64_t bitsPerSecond);

    friend bool operator==(const CameraStatus& a, const CameraStatus& b);
};

constexpr std::int64_t rawValue(CameraStatus::State state) {
    return static_cast<std::int64_t>(state);
}
constexpr std::int64_t rawValue(CameraStatus::RecordingState state) {
    return static_cast<std::int64_t>(state);
}

// A camera's runtime state as a status feed pushes it.
class CameraRuntimeState {
public:
    enum class Kind { error, running, connecting, stopped };

    static CameraRuntimeState error(std::string message) { return {Kind::error, std::move(message)}; }
    static CameraRuntimeState running() { return {Kind::running, {}}; }
    static CameraRuntimeState connecting() { return {Kind::connecting, {}}; }
    static CameraRuntimeState stopped() { return {Kind::stopped, {}}; }

    Kind kind() const { return kind_; }
    // The message of `error`; empty for the other cases.
    const std::string& errorMessage() const { return message_; }

private:
    CameraRuntimeState(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

struct CameraStatusUpdate {
    std::int64_t id = 0;
    CameraRuntimeState state = CameraRuntimeState::stopped();
    bool motion = false;
    std::optional<std::int64_t> bitrate;
    std::optional<double> fps;
    std::optional<std::string> lastError;
};

} // namespace nvr
