#include "NvrNet/Wire/StorageLocationDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"

#include <cmath>

namespace nvr {

namespace {

// Byte counts arrive as floating-point texts and are truncated toward zero. A value with no 64-bit form
// (inf, nan, 1e30) has no meaningful byte count, and converting it would be undefined.
std::optional<std::int64_t> byteCount(std::string_view text) {
    auto value = platform::parseDoubleC(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    const double truncated = std::trunc(*value);
    // -2^63 is itself an int64 value, so it passes; 2^63 is one past the largest, and the largest
    // has no exact double, hence the exclusive upper bound. Example: "1.5e3" truncates to 1500 and
    // "-0.7" to 0.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<std::int64_t>(truncated);
}

} // namespace

StorageLocationDTO storageLocationDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    StorageLocationDTO dto;
    dto.id = wire::optionalString(object, "Id");
    dto.name = wire::requiredString(object, "Name");
    dto.address = wire::requiredString(object, "Address");
    dto.isRecording = wire::optionalString(object, "IsRecording");
    dto.capacity = wire::requiredString(object, "Capacity");
    dto.available = wire::requiredString(object, "Available");
    dto.unavailableReason = wire::optionalString(object, "UnavailableReason");
    return dto;
}

boost::json::value toJson(const StorageLocationDTO& dto) {
    platform::JsonObjectBuilder b;
    b.addOptional("Id", dto.id);
    b.add("Name", dto.name);
    b.add("Address", dto.address);
    b.addOptional("IsRecording", dto.isRecording);
    b.add("Capacity", dto.capacity);
    b.add("Available", dto.available);
    b.addOptional("UnavailableReason", dto.unavailableReason);
    return b.buildValue();
}

std::optional<StorageLocation> StorageLocationDTO::toDomain() const {
    const auto capacityBytes = byteCount(capacity);
    if (!capacityBytes)
        return std::nullopt;
    const auto availableBytes = byteCount(available);
    if (!availableBytes)
        return std::nullopt;
    StorageLocation location;
    // An absent flag reads as "0". Any nonzero integer text means recording, while text that is
    // not an integer counts as not recording.
    const auto recording = platform::parseInt64(isRecording.value_or("0"));
    location.isRecording = recording && *recording != 0;
    location.id = id ? platform::parseInt64(*id) : std::nullopt;
    location.name = name;
    location.address = address;
    location.capacityBytes = *capacityBytes;
    location.availableBytes = *availableBytes;
    location.unavailableReason = unavailableReason;
    return location;
}

} // namespace nvr
