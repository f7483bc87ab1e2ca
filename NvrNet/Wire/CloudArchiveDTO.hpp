#pragma once

// The cloud archive's listings: one archived video segment or event each. Times are JSON integers of
// milliseconds since 1970-01-01 UTC; a time sent in any other JSON type fails the record. Unknown keys are
// ignored.

#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"

#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct CloudSegmentDTO {
    std::string objectKey;
    std::string cameraID;
    std::int64_t startTime = 0; // milliseconds since 1970
    std::int64_t endTime = 0;
    std::int64_t sizeBytes = 0;

    CloudArchiveSegment toDomain() const;
    friend bool operator==(const CloudSegmentDTO&, const CloudSegmentDTO&) = default;
};

struct CloudEventDTO {
    std::string objectKey;
    std::string cameraID;
    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int64_t sizeBytes = 0; // required on the wire, used nowhere
    std::optional<std::string> detectionType;
    std::optional<std::string> thumbKey;

    CloudArchiveEvent toDomain() const;
    friend bool operator==(const CloudEventDTO&, const CloudEventDTO&) = default;
};

// Throw platform::JsonDecodeError for a missing or null required key or a value of another JSON type.
CloudSegmentDTO cloudSegmentDTOFromJson(const boost::json::value& json);
CloudEventDTO cloudEventDTOFromJson(const boost::json::value& json);

} // namespace nvr
