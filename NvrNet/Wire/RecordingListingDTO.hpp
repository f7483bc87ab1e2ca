#pragma once

// The two listings of what a camera recorded: spans of a time window and the most recent files. Every key is
// required; the files' numbers must be real JSON integers.

#include "NvrAPI/RecordedFileMetadata.hpp"
#include "NvrAPI/VideoBlock.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace nvr {

struct VideoInfoResponseDTO {
    struct SegmentDTO {
        std::string start; // date-time text, with or without fractional seconds
        std::string end;
        friend bool operator==(const SegmentDTO&, const SegmentDTO&) = default;
    };

    std::string ver; // read and not used
    std::vector<SegmentDTO> segments;

    // The spans in wire order; a segment whose start or end does not parse is left out. Every block gets a
    // new identity.
    std::vector<VideoBlock> toDomain() const;

    friend bool operator==(const VideoInfoResponseDTO&, const VideoInfoResponseDTO&) = default;
};

struct RecFileDTO {
    std::uint64_t id = 0;
    std::string startTime;
    std::string endTime;
    std::int64_t sizeBytes = 0;
    std::int64_t durationMs = 0;
    std::int64_t imagesCount = 0;

    friend bool operator==(const RecFileDTO&, const RecFileDTO&) = default;
};

struct RecFilesResponseDTO {
    std::string ver; // read and not used
    std::vector<RecFileDTO> files;

    // The files whose times parse, last file of the reply first.
    std::vector<RecordedFileMetadata> toDomain() const;

    friend bool operator==(const RecFilesResponseDTO&, const RecFilesResponseDTO&) = default;
};

VideoInfoResponseDTO videoInfoResponseDTOFromJson(const boost::json::value& json);
RecFileDTO recFileDTOFromJson(const boost::json::value& json);
RecFilesResponseDTO recFilesResponseDTOFromJson(const boost::json::value& json);

} // namespace nvr
