/*
 * Maps connection modes to and from their catalogue texts through one table, recognises the
 * URL-addressed type ids, and fills a camera's settings from a camera type. Camera::withDefaults
 * works on a copy and runs each of its four capability settings through the adjust helper, so the
 * original camera stays unchanged.
 */
#include "NvrAPI/CameraType.hpp"

#include "NvrAPI/Camera.hpp"
#include "Platform/Text/Unicode.hpp"

#include <array>
#include <utility>

namespace nvr {

namespace {

// Both mode conversions read this one table, so a mode without an entry gives an empty text from
// rawValue and is never returned by modeEnumFromRaw.
constexpr std::array<std::pair<CameraBrand::ModeEnum, std::string_view>, 5> kModes{{
    {CameraBrand::ModeEnum::jpeg, "JPEG"},
    {CameraBrand::ModeEnum::mjpeg, "MJPEG"},
    {CameraBrand::ModeEnum::h264, "H264"},
    {CameraBrand::ModeEnum::rtsp, "RTSP"},
    {CameraBrand::ModeEnum::onvif, "ONVIF"},
}};

// The camera keeps its text when the type allows it; otherwise it takes the type's default, also when the
// type allows nothing at all.
void adjust(std::string& field, const std::shared_ptr<CapabilityRepresentable>& capability) {
    // A type that lacks this setting leaves the field untouched.
    if (!capability)
        return;
    for (const auto& allowed : capability->enums())
        if (platform::canonicallyEquivalent(allowed.value, field))
            return;
    field = capability->defaultString();
}

} // namespace

std::string_view rawValue(CameraBrand::ModeEnum mode) {
    for (const auto& [value, raw] : kModes)
        if (value == mode)
            return raw;
    return {};
}

std::optional<CameraBrand::ModeEnum> modeEnumFromRaw(std::string_view raw) {
    for (const auto& [value, text] : kModes)
        if (text == raw)
            return value;
    return std::nullopt;
}

bool DefaultCameraTypeIds::isURL(std::string_view typeId) {
    return typeId == jpegUrl || typeId == mjpegUrl || typeId == rtspUrl;
}

Camera Camera::withDefaults(const CameraTypeValue& type) const {
    Camera copy = *this;
    // Port 554 is filled in only when the port is unset (0) and the type has one; a camera set to
    // 8554 keeps it.
    if (type.hasRtspPort && copy.rtspPort == 0)
        copy.rtspPort = 554;
    adjust(copy.inputChannel, type.inputChannel);
    adjust(copy.quality, type.quality);
    adjust(copy.fps, type.fps);
    adjust(copy.profile, type.profile);
    return copy;
}

} // namespace nvr
