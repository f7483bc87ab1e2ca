#include "NvrNet/Wire/CameraTypePayload.hpp"

#include <memory>

namespace nvr {

namespace {

// Only this exact trailing suffix is stripped once, e.g. "Foo #1" becomes "Foo" while "Foo #2"
// stays unchanged.
constexpr std::string_view numberedSuffix = " #1";

std::string withoutNumberedSuffix(std::string text) {
    if (text.ends_with(numberedSuffix)) {
        text.erase(text.size() - numberedSuffix.size());
    }
    return text;
}

// No capability gives a null pointer; otherwise the capability is moved into a new shared object
// seen through its base interface.
std::shared_ptr<CapabilityRepresentable> shared(std::optional<Capability> capability) {
    if (!capability) {
        return nullptr;
    }
    return std::make_shared<Capability>(std::move(*capability));
}

} // namespace

// Two capabilities are equal only when every field matches and their enum lists match entry by
// entry in the same order.
bool Capability::operator==(const Capability& other) const {
    if (kind != other.kind || defaultInt != other.defaultInt || isOptional != other.isOptional ||
        isReadOnly != other.isReadOnly || defaultString_ != other.defaultString_ ||
        enums_.size() != other.enums_.size()) {
        return false;
    }
    for (std::size_t i = 0; i < enums_.size(); ++i) {
        if (enums_[i].name != other.enums_[i].name || enums_[i].value != other.enums_[i].value) {
            return false;
        }
    }
    return true;
}

EnumDTO readJson(const platform::JsonValueReader& reader, std::type_identity<EnumDTO>) {
    platform::JsonObjectReader o(reader);
    // Both keys are required, so a value without a label fails the whole payload.
    return {.id = o.required<std::string>("id"), .name = o.required<std::string>("name")};
}

CapabilityDTO readJson(const platform::JsonValueReader& reader, std::type_identity<CapabilityDTO>) {
    platform::JsonObjectReader o(reader);
    CapabilityDTO capability;
    capability.param = o.required<std::string>("param");
    capability.friendlyName = o.required<std::string>("friendlyName");
    capability.kind = o.required<std::string>("kind");
    capability.defaultValue = o.optional<std::string>("default");
    // Optional keys that are absent are left empty instead of failing.
    capability.optional = o.optional<bool>("optional");
    capability.enumValues = o.optional<std::vector<EnumDTO>>("enum");
    return capability;
}

CameraTypePayload readJson(const platform::JsonValueReader& reader, std::type_identity<CameraTypePayload>) {
    platform::JsonObjectReader o(reader);
    CameraTypePayload payload;
    payload.ver = o.required<std::string>("ver");
    payload.name = o.required<std::string>("name");
    payload.capabilities = o.required<std::vector<CapabilityDTO>>("capabilities");
    return payload;
}

CameraTypePayload cameraTypePayloadFromJson(const boost::json::value& json) {
    return readJson(platform::JsonValueReader(json), std::type_identity<CameraTypePayload>{});
}

std::optional<Capability>
CameraTypePayload::capability(std::string_view param, const std::map<std::string, CapabilityDTO, std::less<>>& byName) {
    // A param that is missing, or of any kind other than "StringEnum", gives no setting.
    auto found = byName.find(param);
    if (found == byName.end() || found->second.kind != "StringEnum") {
        return std::nullopt;
    }
    const auto& dto = found->second;
    std::vector<CapabilityEnum> enums;
    if (dto.enumValues) {
        for (const auto& value : *dto.enumValues) {
            // Each wire entry's label and value are carried over in the recorder's order.
            enums.emplace_back(value.name, value.id);
        }
    }
    std::string defaultString;
    // The default is the wire "default" when present, otherwise the first allowed value, otherwise
    // empty.
    if (dto.defaultValue) {
        defaultString = *dto.defaultValue;
    } else if (!enums.empty()) {
        defaultString = enums.front().value;
    }
    // The result is never marked optional or read-only, whatever the wire "optional" says.
    return Capability(CapabilityKind::stringEnum, std::nullopt, std::move(defaultString), false, false,
                      std::move(enums));
}

CameraTypeValue CameraTypePayload::toDomain() const {
    // A repeated "param" keeps its first capability; the recorder is not supposed to send one.
    std::map<std::string, CapabilityDTO, std::less<>> byName;
    for (const auto& capability : capabilities) {
        // emplace leaves an existing entry in place, so the first capability per param is kept.
        byName.emplace(capability.param, capability);
    }
    auto has = [&byName](std::string_view param) { return byName.find(param) != byName.end(); };
    // Gives none when the param is missing or has no "default".
    auto defaultOf = [&byName](std::string_view param) -> std::optional<std::string> {
        auto found = byName.find(param);
        return found == byName.end() ? std::nullopt : found->second.defaultValue;
    };

    // The friendly name comes from the "Name" capability's default, or the type's identifier when
    // there is none, with a trailing " #1" removed.
    return CameraTypeValue{
        .FriendlyName = withoutNumberedSuffix(defaultOf("Name").value_or(name)),
        .DeviceTypeId = name,
        .DefaultUsername = defaultOf("UserName"),
        .DefaultPassword = defaultOf("Password"),
        .hasRtspPort = has("PortRTSP"),
        .hasRtspDriver = has("RtspDriver"),
        .inputChannel = shared(capability("InputChannel", byName)),
        .quality = shared(capability("Quality", byName)),
        .fps = shared(capability("FramesPerSecond", byName)),
        .profile = shared(capability("Profile", byName)),
        .retentionDays = shared(capability("Duration", byName)),
        .bonjourPrefixes = std::nullopt,
        .hasAudio = has("NeedAudio"),
        .hasContinuousRecordingFrameIntervalMs = true,
        .hasEventRecordingFrameIntervalMs = has("EventRecordingFrameIntervalMs"),
        .hasFtpUpload = has("FtpUpload"),
        .hasScheduleInEvent = true,
        .hasMailOnMotionSchedule = has("MailOnMotionSchedule"),
        .hasNotifyIPhoneOnMotionSchedule = has("NotifyIPhoneOnMotionSchedule"),
        .hasServerMotionDetection = true,
        .hasServerFaceDetection = true,
        .hasServerPersonDetection = true,
        .hasServerObjectDetection = true,
        .hasEventTriggers = has("EventTriggers"),
        .hasMotionSchedule = false,
        .hasServerMotionDetectionThreshold = true,
        .hasMotionDetectionSensitivity = has("MotionDetectionSensitivity"),
    };
}

} // namespace nvr
