/*
 * Defines equality for cloud archive segments and events, comparing their texts with textEqual and
 * their times and sizes directly.
 */
#include "NvrAPI/CloudArchiveEvent.hpp"
#include "NvrAPI/CloudArchiveSegment.hpp"
#include "NvrAPI/TextEquality.hpp"

namespace nvr {

using detail::textEqual;

bool operator==(const CloudArchiveSegment& a, const CloudArchiveSegment& b) {
    return textEqual(a.objectKey, b.objectKey) && textEqual(a.cameraID, b.cameraID) && a.startTime == b.startTime &&
           a.endTime == b.endTime && a.sizeBytes == b.sizeBytes;
}

bool operator==(const CloudArchiveEvent& a, const CloudArchiveEvent& b) {
    // Every field takes part, so two events that differ only in their thumbnail key are unequal.
    return textEqual(a.objectKey, b.objectKey) && textEqual(a.cameraID, b.cameraID) && a.startTime == b.startTime &&
           a.endTime == b.endTime && textEqual(a.detectionType, b.detectionType) &&
           textEqual(a.thumbnailKey, b.thumbnailKey);
}

} // namespace nvr
