/*
 * Reads and writes the import payload in the recorder's shapes. Decoding maps each list through
 * the camera and schedule decoders, and encoding maps it back through the matching toJson
 * overloads by way of one shared helper.
 */
#include "NvrNet/Wire/ImportPayloadDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"

namespace nvr {

namespace {

// Element order is kept. Each item goes through whichever toJson overload matches T, so a new
// element type needs its own overload.
template <class T> boost::json::value arrayJson(const std::vector<T>& items) {
    boost::json::array array;
    array.reserve(items.size());
    for (const auto& item : items)
        array.push_back(toJson(item));
    return array;
}

} // namespace

ImportPayloadDTO importPayloadDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    ImportPayloadDTO payload;
    payload.vantorix = wire::optionalString(object, "vantorix");
    payload.cameras = wire::optionalArray(object, "cameras", cameraDTOFromJson);
    payload.schedules = wire::optionalArray(object, "schedules", scheduleDTOFromJson);
    return payload;
}

boost::json::value toJson(const ImportPayloadDTO& payload) {
    platform::JsonObjectBuilder b;
    b.addOptional("vantorix", payload.vantorix);
    if (payload.cameras)
        b.add("cameras", arrayJson(*payload.cameras));
    if (payload.schedules)
        b.add("schedules", arrayJson(*payload.schedules));
    return b.buildValue();
}

} // namespace nvr
