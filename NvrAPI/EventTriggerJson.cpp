/*
 * Writes the raw 64-bit value as a bare JSON integer and reads it back through the platform
 * reader, unnamed bits included.
 */
#include "NvrAPI/EventTriggerJson.hpp"

#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

namespace nvr {

boost::json::value toJson(EventTrigger trigger) {
    return boost::json::value(trigger.rawValue);
}

EventTrigger eventTriggerFromJson(const boost::json::value& json) {
    return EventTrigger(platform::JsonValueReader(json).as<std::int64_t>());
}

} // namespace nvr
