/*
 * Converts recording schedules between the recorder's JSON records and the ScheduleValue model.
 * scheduleDTOFromJson and toJson move fields between a JSON object and the DTO through the shared
 * wire readers and the object builder, keeping every value as text. ScheduleDTO::from builds the
 * outgoing record from a model value. toScheduleValue parses the texts back into a model value for
 * one NVR, packing each recorder number with the NVR id through GlobalID.
 */
#include "NvrNet/Wire/ScheduleDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"
#include "Platform/Text/Unicode.hpp"

namespace nvr {

namespace {

ScheduleDTO::ChildDTO childFromJson(const boost::json::value& json) {
    return {wire::requiredString(wire::objectOf(json), "Id")};
}

// Splits the comma-separated camera names, trimming each piece and dropping empty ones: " front,
// back ,,side" gives front, back and side, and an absent or empty comment gives no names.
std::vector<std::string> cameraNames(const std::optional<std::string>& comment) {
    std::vector<std::string> names;
    if (!comment)
        return names;
    std::string_view rest(*comment);
    while (true) {
        const auto comma = rest.find(',');
        auto piece = platform::trimWhitespaceAndNewlines(rest.substr(0, comma));
        if (!piece.empty())
            names.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

} // namespace

ScheduleDTO scheduleDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    ScheduleDTO dto;
    dto.id = wire::requiredString(object, "Id");
    dto.name = wire::requiredString(object, "Name");
    dto.comment = wire::optionalString(object, "Comment");
    dto.schedule = wire::requiredString(object, "Schedule");
    dto.optional = wire::optionalString(object, "Optional");
    // A missing or null "children" stays nullopt, distinct from an empty array, so toJson writes
    // the key back only when it came in.
    dto.children = wire::optionalArray(object, "children", childFromJson);
    return dto;
}

boost::json::value toJson(const ScheduleDTO& dto) {
    platform::JsonObjectBuilder b;
    b.add("Id", dto.id);
    b.add("Name", dto.name);
    b.addOptional("Comment", dto.comment);
    b.add("Schedule", dto.schedule);
    b.addOptional("Optional", dto.optional);
    if (dto.children) {
        boost::json::array children;
        children.reserve(dto.children->size());
        for (const auto& child : *dto.children)
            children.push_back(boost::json::object{{"Id", child.id}});
        b.add("children", boost::json::value(std::move(children)));
    }
    return b.buildValue();
}

ScheduleDTO ScheduleDTO::from(const ScheduleValue& value) {
    ScheduleDTO dto;
    dto.id = std::to_string(GlobalID::remoteId(value.id));
    dto.name = value.name;
    dto.schedule = value.scheduleString;
    return dto;
}

ScheduleValue ScheduleDTO::toScheduleValue(std::int32_t nvrId) const {
    const std::int32_t number = platform::parseInt32(id).value_or(0);
    std::vector<std::int64_t> childIds;
    if (children) {
        childIds.reserve(children->size());
        for (const auto& child : *children) {
            if (auto n = platform::parseInt32(child.id))
                childIds.push_back(GlobalID::pack(nvrId, *n));
        }
    }
    // Only the exact text "1" marks the schedule optional; an absent value, "01" or "true" does
    // not.
    ScheduleValue value(GlobalID::pack(nvrId, number), name, schedule, cameraNames(comment), optional == "1",
                        std::move(childIds));
    return value;
}

} // namespace nvr
