/*
 * Decodes the two recording listings, spans of a window and recent files, then converts them to
 * domain blocks and file metadata. Spans go through the lenient wire helpers, while each file goes
 * through the strict readers. Both conversions build one FlexibleISO8601DateParser per call and
 * drop any entry whose start or end does not parse.
 */
#include "NvrNet/Wire/RecordingListingDTO.hpp"

#include "NvrAPI/FlexibleISO8601DateParser.hpp"
#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <algorithm>

namespace nvr {

namespace {

VideoInfoResponseDTO::SegmentDTO segmentFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    // Both keys are required strings. A non-object element or a missing key fails the whole
    // listing, not only that segment.
    return {wire::requiredString(object, "start"), wire::requiredString(object, "end")};
}

} // namespace

VideoInfoResponseDTO videoInfoResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    VideoInfoResponseDTO dto;
    dto.ver = wire::requiredString(object, "ver");
    dto.segments = wire::requiredArray(object, "segments", segmentFromJson);
    return dto;
}

RecFileDTO recFileDTOFromJson(const boost::json::value& json) {
    // The numbers go through the strict readers: JSON integers only, the id never negative.
    const platform::JsonObjectReader reader(json);
    RecFileDTO dto;
    dto.id = reader.required<std::uint64_t>("id");
    dto.startTime = reader.required<std::string>("startTime");
    dto.endTime = reader.required<std::string>("endTime");
    dto.sizeBytes = reader.required<std::int64_t>("sizeBytes");
    dto.durationMs = reader.required<std::int64_t>("durationMs");
    dto.imagesCount = reader.required<std::int64_t>("imagesCount");
    return dto;
}

RecFilesResponseDTO recFilesResponseDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    RecFilesResponseDTO dto;
    dto.ver = wire::requiredString(object, "ver");
    dto.files = wire::requiredArray(object, "files", recFileDTOFromJson);
    return dto;
}

std::vector<VideoBlock> VideoInfoResponseDTO::toDomain() const {
    // One parser per call serves every segment.
    const FlexibleISO8601DateParser parser;
    std::vector<VideoBlock> blocks;
    blocks.reserve(segments.size());
    for (const auto& segment : segments) {
        auto start = parser.parse(segment.start);
        if (!start)
            continue;
        auto end = parser.parse(segment.end);
        if (!end)
            continue;
        // Blocks keep the order of the reply, less any that were dropped.
        blocks.emplace_back(*start, *end);
    }
    return blocks;
}

std::vector<RecordedFileMetadata> RecFilesResponseDTO::toDomain() const {
    const FlexibleISO8601DateParser parser;
    std::vector<RecordedFileMetadata> out;
    out.reserve(files.size());
    for (const auto& file : files) {
        auto start = parser.parse(file.startTime);
        if (!start)
            continue;
        auto end = parser.parse(file.endTime);
        if (!end)
            continue;
        // The id, size, duration and image count pass through unchanged; only the two times are
        // parsed.
        out.push_back({file.id, *start, *end, file.sizeBytes, file.durationMs, file.imagesCount});
    }
    // The reversal runs after filtering. For example, files A, B (bad time), C give C, A.
    std::reverse(out.begin(), out.end());
    return out;
}

} // namespace nvr
