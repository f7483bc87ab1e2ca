#include "NvrNet/Wire/CameraStatusDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Text/Numbers.hpp"

#include <array>

namespace nvr {

namespace {

using Text = std::optional<std::string> CameraStatusDTO::*;

struct TextKey {
    std::string_view key;
    Text field;
};

constexpr std::array<TextKey, 12> keys{{
    {"addressState", &CameraStatusDTO::addressState},
    {"addressError", &CameraStatusDTO::addressError},
    {"initState", &CameraStatusDTO::initState},
    {"initError", &CameraStatusDTO::initError},
    {"videoState", &CameraStatusDTO::videoState},
    {"videoError", &CameraStatusDTO::videoError},
    {"codec", &CameraStatusDTO::codec},
    {"resolution", &CameraStatusDTO::resolution},
    {"bitrate", &CameraStatusDTO::bitrate},
    {"framerate", &CameraStatusDTO::framerate},
    {"recState", &CameraStatusDTO::recState},
    {"recStateError", &CameraStatusDTO::recStateError},
}};

// Absent text or text that is not a 64-bit integer gives `fallback`.
std::int64_t integer(const std::optional<std::string>& text, std::int64_t fallback) {
    if (!text)
        return fallback;
    return platform::parseInt64(*text).value_or(fallback);
}

// A missing or unparsable state is read as notStarted's raw value; an integer with no matching
// case becomes unknown.
CameraStatus::State state(const std::optional<std::string>& text) {
    return CameraStatus::stateFromRaw(integer(text, rawValue(CameraStatus::State::notStarted)))
        .value_or(CameraStatus::State::unknown);
}

} // namespace

CameraStatusDTO cameraStatusDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    CameraStatusDTO dto;
    for (const auto& [key, field] : keys)
        dto.*field = wire::optionalString(object, key);
    return dto;
}

std::map<std::string, CameraStatusDTO> cameraStatusDTOMapFromJson(const boost::json::value& json) {
    std::map<std::string, CameraStatusDTO> out;
    for (const auto& member : wire::objectOf(json)) {
        const std::string_view key = member.key();
        // Each status is decoded inside wire::nested with its camera id key.
        out.emplace(std::string(key), wire::nested(key, [&] { return cameraStatusDTOFromJson(member.value()); }));
    }
    return out;
}

CameraStatus CameraStatusDTO::toDomain() const {
    CameraStatus status;
    status.addressState = state(addressState);
    status.addressError = addressError;
    status.initState = state(initState);
    status.initError = initError;
    status.videoState = state(videoState);
    status.videoError = videoError;
    status.codec = codec;
    status.resolution = resolution;
    // Same rule as the other states: notStarted when unparsable, unknown when the number has no
    // case.
    status.recState =
        CameraStatus::recordingStateFromRaw(integer(recState, rawValue(CameraStatus::RecordingState::notStarted)))
            .value_or(CameraStatus::RecordingState::unknown);
    status.recStateError = recStateError;
    status.bitrate = integer(bitrate, 0);
    // The framerate is parsed as a C-locale decimal; an absent or bad text gives 0.0.
    status.framerate = framerate ? platform::parseDoubleC(*framerate).value_or(0.0) : 0.0;
    return status;
}

} // namespace nvr
