#pragma once

// A set of cameras with the schedules they refer to, as one JSON document in the recorder's own shapes.
// Nothing ties a camera's schedule references to the listed schedules; the payload checks nothing.

#include "NvrNet/Wire/CameraDTO.hpp"
#include "NvrNet/Wire/ScheduleDTO.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace nvr {

struct ImportPayloadDTO {
    std::optional<std::string> vantorix;               // "vantorix": free text for the producer
    std::optional<std::vector<CameraDTO>> cameras;     // "cameras"
    std::optional<std::vector<ScheduleDTO>> schedules; // "schedules"

    friend bool operator==(const ImportPayloadDTO&, const ImportPayloadDTO&) = default;
};

// JSON: every key optional (absent or null gives none); a list that is present is written even when empty,
// an absent one is left out. One bad element fails the whole payload.
ImportPayloadDTO importPayloadDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const ImportPayloadDTO& payload);

} // namespace nvr
