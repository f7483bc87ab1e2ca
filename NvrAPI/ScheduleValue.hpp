#pragma once

// A weekly recording schedule of an NVR: a named mask with one character per hour of the week.

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

struct ScheduleValue {
    static constexpr std::int64_t alwaysId = 1;
    static constexpr std::int64_t neverId = 2;
    // 7 days of 24 hours, "1" for an hour in which the schedule is on. Masks are carried unchecked: only these
    // two are ever made here, and masks are compared as whole texts.
    static const std::string alwaysString;
    static const std::string neverString;
    // The table of the schedule's row form.
    static constexpr std::string_view databaseTableName = "scheduleValue";

    // `nvrId` is the upper 32 bits of `id`. Like `id`, it is meant to stay as made.
    ScheduleValue(std::int64_t id, std::string name, std::string scheduleString, std::vector<std::string> cameraNames,
                  bool isOptional, std::vector<std::int64_t> children);

    std::int64_t id = 0;
    std::int32_t nvrId = 0;
    std::string name;
    std::string scheduleString;
    std::vector<std::string> cameraNames;
    bool isOptional = false;
    std::vector<std::int64_t> children;

    // The schedule's id on its NVR: the lower 32 bits of `id`.
    std::int32_t remoteId() const;

    // The built-in "Always" (id 1) and "Never" (id 2) schedules, made anew on each call.
    static std::vector<ScheduleValue> defaultSchedules();

    friend bool operator==(const ScheduleValue&, const ScheduleValue&) = default;
};

// JSON: exactly the seven field names as keys; decoding requires all seven and ignores others.
boost::json::value toJson(const ScheduleValue& schedule);
ScheduleValue scheduleValueFromJson(const boost::json::value& json);

} // namespace nvr
