#pragma once

// The storage used by one camera, as the recorder's "space/used/all" listing sends it; every value a JSON
// string, all nine keys required.

#include "NvrAPI/StorageUsage.hpp"
#include "NvrNet/Wire/InternetDateFormatter.hpp"

#include <boost/json/fwd.hpp>

#include <optional>
#include <string>

namespace nvr {

struct StorageUsageDTO {
    std::string id;        // "id": the camera
    std::string start;     // "start": date-time text
    std::string oldest;    // "oldest": date-time text
    std::string images;    // "images"
    std::string duration;  // "duration": seconds
    std::string bytes;     // "bytes": since start
    std::string total;     // "total"
    std::string bitrate;   // "bitrate": floating-point text
    std::string framerate; // "framerate": floating-point text

    // The usage, or nothing as soon as one text does not parse; dates are read by the caller's formatter.
    std::optional<StorageUsage> toDomain(const InternetDateFormatter& formatter) const;

    friend bool operator==(const StorageUsageDTO&, const StorageUsageDTO&) = default;
};

StorageUsageDTO storageUsageDTOFromJson(const boost::json::value& json);
boost::json::value toJson(const StorageUsageDTO& dto);

} // namespace nvr
