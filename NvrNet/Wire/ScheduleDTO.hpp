#pragma once

// A recording schedule on the wire, in both directions. Every value is the recorder's text; numbers and
// flags are parsed only when converting.

#include "NvrAPI/ScheduleValue.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct ScheduleDTO {
    struct ChildDTO {
        std::string id; // "Id"
        friend bool operator==(const ChildDTO&, const ChildDTO&) = default;
    };

    std::string id;                                // "Id": the number on the recorder, signed decimal
    std::string name;                              // "Name"
    std::optional<std::string> comment;            // "Comment": names of the cameras using it, ","-separated
    std::string schedule;                          // "Schedule": the hour mask, carried unchecked
    std::optional<std::string> optional;           // "Optional": "1" marks an optional schedule
    std::optional<std::vector<ChildDTO>> children; // "children"

    // The record to send: only "Id" (the lower 32 bits of the value's id), "Name" and "Schedule"; the camera
    // names, the optional flag and the children are never sent.
    static ScheduleDTO from(const ScheduleValue& value);

    // The value for NVR `nvrId`; never fails (an unparsable "Id" is number 0, unparsable children are skipped).
    ScheduleValue toScheduleValue(std::int32_t nvrId) const;

    friend bool operator==(const ScheduleDTO&, const ScheduleDTO&) = default;
};

// JSON: "Id", "Name" and "Schedule" required; every present non-null value a JSON string ("children" an
// array of objects with a required string "Id"). Absent fields are left out when encoding.
ScheduleDTO scheduleDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const ScheduleDTO& dto);

} // namespace nvr
