#pragma once

// An event as the recorder reports it (the polled feed, a camera's event listing and the web socket's EVENT
// frames). Lenient on the wire: numbers may come as JSON numbers or as strings, and every value stays text
// until the conversion, which yields no event when an essential text does not parse.

#include "NvrAPI/Event.hpp"
#include "NvrNet/Wire/InternetDateFormatter.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct EventOverlayRectDTO {
    std::string x; // "x", text or number
    std::string y;
    std::string w;
    std::string h;
    std::string l; // "l", text or integer: the level
    std::string e; // "e", text or integer: the event type code of the box

    friend bool operator==(const EventOverlayRectDTO&, const EventOverlayRectDTO&) = default;
};

struct EventOverlayDTO {
    std::vector<EventOverlayRectDTO> rects; // "rects", required

    friend bool operator==(const EventOverlayDTO&, const EventOverlayDTO&) = default;
};

struct EventResponseDTO {
    std::string time;                    // "time": internet date-time, a JSON string
    std::string id;                      // "id", text or integer
    std::string device;                  // "device", text or integer
    std::string type;                    // "type", text or integer
    std::optional<std::string> duration; // "duration": seconds; a string, a number's text, or none
    std::optional<EventOverlayDTO> overlay;

    // The event of NVR `nvrId`, or nothing when "id", "device", "type" or "time" does not parse or the type
    // code names no event kind. Boxes with an unparsable value are skipped; no box left means no overlay.
    std::optional<Event> toDomain(std::int32_t nvrId, const InternetDateFormatter& formatter) const;

    friend bool operator==(const EventResponseDTO&, const EventResponseDTO&) = default;
};

// JSON: "time" a required string; "id", "device", "type", "l" and "e" a string or an integer ("Expected String
// or Int" otherwise, a missing key included); "x", "y", "w", "h" a string or a number ("Expected String or
// Double"); "duration" never fails; "overlay" null or absent gives none, else it must decode.
EventResponseDTO eventResponseDTOFromJson(const boost::json::value& json);
EventOverlayDTO eventOverlayDTOFromJson(const boost::json::value& json);
EventOverlayRectDTO eventOverlayRectDTOFromJson(const boost::json::value& json);

} // namespace nvr
