/*
 * Decodes cloud archive segment and event records from JSON into DTOs and converts them to domain
 * values. Both decoders share readCommon for the five keys the two records have in common, and the
 * event decoder then adds its two optional keys. Each conversion turns the millisecond integers
 * into dates through dateFromMilliseconds.
 */
#include "NvrNet/Wire/CloudArchiveDTO.hpp"

#include "Platform/Json/JsonReader.hpp"

namespace nvr {

namespace {

// Fractions of a second survive: the division is done on the double.
platform::Date dateFromMilliseconds(std::int64_t milliseconds) {
    // For example, 1700000000250 milliseconds becomes 1700000000.25 seconds before Date::fromUnix
    // sees it.
    return platform::Date::fromUnix(static_cast<double>(milliseconds) / 1000.0);
}

// Templated so one body serves both DTO types, which share these member names. Every key goes
// through required, so a missing, null or mistyped key throws before any DTO is returned.
template <class DTO> void readCommon(const platform::JsonObjectReader& o, DTO& dto) {
    dto.objectKey = o.required<std::string>("objectKey");
    dto.cameraID = o.required<std::string>("cameraID");
    dto.startTime = o.required<std::int64_t>("startTime");
    dto.endTime = o.required<std::int64_t>("endTime");
    dto.sizeBytes = o.required<std::int64_t>("sizeBytes");
}

} // namespace

CloudArchiveSegment CloudSegmentDTO::toDomain() const {
    return CloudArchiveSegment{objectKey, cameraID, dateFromMilliseconds(startTime), dateFromMilliseconds(endTime),
                               sizeBytes};
}

CloudArchiveEvent CloudEventDTO::toDomain() const {
    return CloudArchiveEvent{objectKey,     cameraID, dateFromMilliseconds(startTime), dateFromMilliseconds(endTime),
                             detectionType, thumbKey};
}

CloudSegmentDTO cloudSegmentDTOFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    CloudSegmentDTO dto;
    readCommon(o, dto);
    return dto;
}

CloudEventDTO cloudEventDTOFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    CloudEventDTO dto;
    readCommon(o, dto);
    // These two keys go through optional, so an absent or null key leaves none instead of
    // throwing.
    dto.detectionType = o.optional<std::string>("detectionType");
    dto.thumbKey = o.optional<std::string>("thumbKey");
    return dto;
}

} // namespace nvr
