/*
 * Builds the JSON that starts a driver detection and decodes the start reply and the progress
 * state, all of whose values arrive as JSON strings. Only the state has a conversion. It parses
 * the counters and each found driver's numbers from text and reads the completion flag with a
 * letter-case-insensitive match on the word true.
 */
#include "NvrNet/Wire/DriverDetectionDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"

namespace nvr {

namespace {

// Only ASCII capitals are lowered, so the check depends on no locale. "TRUE" and "True" pass,
// while "1", "yes" or " true" fail on size or on a letter.
bool isTrueText(std::string_view text) {
    constexpr std::string_view word = "true";
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != word[i])
            return false;
    }
    return true;
}

} // namespace

// "Address" is written even when empty; only the two credentials may be left out.
boost::json::value toJson(const DriverDetectionStartRequestDTO& dto) {
    return platform::JsonObjectBuilder()
        .add("Address", dto.Address)
        .addOptional("UserName", dto.UserName)
        .addOptional("Password", dto.Password)
        .buildValue();
}

DriverDetectionStartResponseDTO driverDetectionStartResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DriverDetectionStartResponseDTO dto;
    // "success" stays text here; no conversion in this file reads it.
    dto.success = wire::requiredString(object, "success");
    dto.id = wire::requiredString(object, "id");
    return dto;
}

DriverDetectionFoundDriverDTO driverDetectionFoundDriverDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DriverDetectionFoundDriverDTO dto;
    dto.index = wire::requiredString(object, "index");
    dto.type = wire::requiredString(object, "type");
    dto.friendlyType = wire::requiredString(object, "friendlyType");
    dto.codec = wire::requiredString(object, "codec");
    dto.width = wire::requiredString(object, "width");
    dto.height = wire::requiredString(object, "height");
    return dto;
}

DriverDetectionStateDTO driverDetectionStateDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    DriverDetectionStateDTO dto;
    dto.current = wire::requiredString(object, "current");
    dto.max = wire::requiredString(object, "max");
    dto.httpState = wire::optionalString(object, "httpState");
    dto.completed = wire::requiredString(object, "completed");
    dto.currentName = wire::optionalString(object, "currentName");
    dto.found = wire::optionalArray(object, "found", driverDetectionFoundDriverDTOFromJson);
    return dto;
}

DriverDetectorState DriverDetectionStateDTO::toDomain() const {
    DriverDetectorState state;
    // A counter that does not parse becomes 0, so it cannot be told apart from a real zero.
    state.current = platform::parseInt64(current).value_or(0);
    state.max = platform::parseInt64(max).value_or(0);
    state.isCompleted = isTrueText(completed);
    state.currentName = currentName;
    if (found) {
        for (const auto& driver : *found) {
            auto index = platform::parseInt64(driver.index);
            auto width = platform::parseInt64(driver.width);
            auto height = platform::parseInt64(driver.height);
            // For example, width "1920" with height "" skips the whole driver rather than adding
            // it with a zero height.
            if (!index || !width || !height)
                continue;
            // Type, friendly type and codec pass through as the texts the recorder sent.
            state.foundDrivers.push_back({*index, driver.type, driver.friendlyType, driver.codec, *width, *height});
        }
    }
    return state;
}

} // namespace nvr
