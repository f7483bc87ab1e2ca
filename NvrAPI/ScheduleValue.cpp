/*
 * Defines the schedule record: its two built-in masks, the constructor that derives nvrId from id
 * through GlobalID, the built-in Always and Never pair, and the JSON round trip. toJson writes all
 * seven fields. scheduleValueFromJson reads them back through the constructor, then replaces the
 * derived nvrId with the decoded one, as the row decoder does.
 */
#include "NvrAPI/ScheduleValue.hpp"

#include "NvrAPI/GlobalID.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

namespace nvr {

// Both masks are 168 characters long, one per hour. Built-in schedules therefore carry masks of
// full length.
const std::string ScheduleValue::alwaysString(168, '1');
const std::string ScheduleValue::neverString(168, '0');

// nvrId is computed from the id parameter. Since id is declared before nvrId, the member would
// hold the same value at that point anyway.
ScheduleValue::ScheduleValue(std::int64_t id, std::string name, std::string scheduleString,
                             std::vector<std::string> cameraNames, bool isOptional, std::vector<std::int64_t> children)
    : id(id), nvrId(GlobalID::nvrId(id)), name(std::move(name)), scheduleString(std::move(scheduleString)),
      cameraNames(std::move(cameraNames)), isOptional(isOptional), children(std::move(children)) {}

std::int32_t ScheduleValue::remoteId() const {
    return GlobalID::remoteId(id);
}

// Both built-ins are mandatory (isOptional false) and have no cameras and no children. Each call
// returns fresh copies that callers may change freely.
std::vector<ScheduleValue> ScheduleValue::defaultSchedules() {
    return {
        ScheduleValue(alwaysId, "Always", alwaysString, {}, false, {}),
        ScheduleValue(neverId, "Never", neverString, {}, false, {}),
    };
}

// Arrays are filled element by element after reserving their final size. Child ids stay 64-bit
// integers and nvrId is written as its own key.
boost::json::value toJson(const ScheduleValue& schedule) {
    boost::json::array cameraNames;
    cameraNames.reserve(schedule.cameraNames.size());
    for (const auto& name : schedule.cameraNames)
        cameraNames.emplace_back(name);
    boost::json::array children;
    children.reserve(schedule.children.size());
    for (auto child : schedule.children)
        children.emplace_back(child);
    return boost::json::object{
        {"id", schedule.id},
        {"nvrId", schedule.nvrId},
        {"name", schedule.name},
        {"scheduleString", schedule.scheduleString},
        {"cameraNames", std::move(cameraNames)},
        {"isOptional", schedule.isOptional},
        {"children", std::move(children)},
    };
}

// Every key is read with required, so a missing or mistyped key fails the whole decode instead of
// leaving a default.
ScheduleValue scheduleValueFromJson(const boost::json::value& json) {
    platform::JsonObjectReader r(json);
    ScheduleValue schedule(r.required<std::int64_t>("id"), r.required<std::string>("name"),
                           r.required<std::string>("scheduleString"),
                           r.required<std::vector<std::string>>("cameraNames"), r.required<bool>("isOptional"),
                           r.required<std::vector<std::int64_t>>("children"));
    // The stored NVR id is taken as given, as every other key is.
    schedule.nvrId = r.required<std::int32_t>("nvrId");
    return schedule;
}

} // namespace nvr
