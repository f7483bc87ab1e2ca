#include "NvrNet/Wire/EventResponseDTO.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Text/Numbers.hpp"

namespace nvr {

namespace {

// For example, "7" parses to 7 and goes to eventTypeFromRaw. Non-numeric text or out-of-range text
// stops at parseInt32 and gives none.
std::optional<EventType> eventType(std::string_view code) {
    auto raw = platform::parseInt32(code);
    if (!raw)
        return std::nullopt;
    return eventTypeFromRaw(*raw);
}

std::optional<EventOverlayRect> rectFromDTO(const EventOverlayRectDTO& dto) {
    // Coordinates parse as decimal doubles and the level as a 64-bit integer. One failing part,
    // the type code included, drops the whole box.
    auto x = platform::parseDecimalDouble(dto.x);
    auto y = platform::parseDecimalDouble(dto.y);
    auto w = platform::parseDecimalDouble(dto.w);
    auto h = platform::parseDecimalDouble(dto.h);
    auto level = platform::parseInt64(dto.l);
    auto type = eventType(dto.e);
    if (!x || !y || !w || !h || !level || !type)
        return std::nullopt;
    return EventOverlayRect{*x, *y, *w, *h, *level, *type};
}

} // namespace

EventOverlayRectDTO eventOverlayRectDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    EventOverlayRectDTO dto;
    dto.x = wire::textOrNumber(object, "x");
    dto.y = wire::textOrNumber(object, "y");
    dto.w = wire::textOrNumber(object, "w");
    dto.h = wire::textOrNumber(object, "h");
    dto.l = wire::textOrInteger(object, "l");
    dto.e = wire::textOrInteger(object, "e");
    return dto;
}

EventOverlayDTO eventOverlayDTOFromJson(const boost::json::value& json) {
    return {wire::requiredArray(wire::objectOf(json), "rects", eventOverlayRectDTOFromJson)};
}

EventResponseDTO eventResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    EventResponseDTO dto;
    dto.time = wire::requiredString(object, "time");
    dto.id = wire::textOrInteger(object, "id");
    dto.device = wire::textOrInteger(object, "device");
    dto.type = wire::textOrInteger(object, "type");
    // A missing "duration" or one of another JSON type (Boolean, null, object, array) leaves none
    // instead of throwing.
    if (const auto* d = object.if_contains("duration")) {
        if (const auto* s = d->if_string())
            dto.duration = std::string(s->data(), s->size());
        else if (const auto* i = d->if_int64())
            dto.duration = std::to_string(*i);
        else if (const auto* u = d->if_uint64())
            dto.duration = std::to_string(*u);
        else if (const auto* f = d->if_double())
            dto.duration = platform::formatDouble(*f);
    }
    // An explicit null counts as absent. Any other value must decode as an overlay or the whole
    // event fails.
    if (const auto* o = object.if_contains("overlay"); o && !o->is_null())
        dto.overlay = wire::nested("overlay", [&] { return eventOverlayDTOFromJson(*o); });
    return dto;
}

std::optional<Event> EventResponseDTO::toDomain(std::int32_t nvrId, const InternetDateFormatter& formatter) const {
    auto number = platform::parseInt32(id);
    if (!number)
        return std::nullopt;
    auto camera = platform::parseInt32(device);
    if (!camera)
        return std::nullopt;
    auto kind = eventType(type);
    if (!kind)
        return std::nullopt;
    auto start = formatter.date(time);
    if (!start)
        return std::nullopt;
    // A missing or unparsable duration counts as 0 seconds, so the end equals the start. For
    // example, "2.5" puts the end 2.5 seconds after the start.
    const double seconds = duration ? platform::parseDecimalDouble(*duration).value_or(0.0) : 0.0;

    std::optional<EventOverlay> boxes;
    if (overlay) {
        EventOverlay taken;
        for (const auto& rect : overlay->rects) {
            if (auto r = rectFromDTO(rect))
                taken.rects.push_back(*r);
        }
        // When every box is rejected the event carries no overlay rather than an empty one.
        if (!taken.rects.empty())
            boxes = std::move(taken);
    }
    // Both the event number and the camera number are packed with the same nvrId.
    return Event(GlobalID::pack(nvrId, *number), GlobalID::pack(nvrId, *camera), *kind, *start, *start + seconds,
                 std::nullopt, std::move(boxes));
}

} // namespace nvr
