/*
 * Reads and writes the per-camera storage usage records, with all nine keys as required strings,
 * and converts one into a StorageUsage. The conversion parses the camera id, the two dates through
 * the caller's InternetDateFormatter, four integers and two floating-point rates. It returns
 * nothing as soon as any text fails.
 */
#include "NvrNet/Wire/StorageUsageDTO.hpp"

#include "NvrNet/Wire/WireJson.hpp"
#include "Platform/Json/JsonWriter.hpp"
#include "Platform/Text/Numbers.hpp"

namespace nvr {

StorageUsageDTO storageUsageDTOFromJson(const boost::json::value& json) {
    const auto& object = wire::objectOf(json);
    StorageUsageDTO dto;
    dto.id = wire::requiredString(object, "id");
    dto.start = wire::requiredString(object, "start");
    dto.oldest = wire::requiredString(object, "oldest");
    dto.images = wire::requiredString(object, "images");
    dto.duration = wire::requiredString(object, "duration");
    dto.bytes = wire::requiredString(object, "bytes");
    dto.total = wire::requiredString(object, "total");
    dto.bitrate = wire::requiredString(object, "bitrate");
    dto.framerate = wire::requiredString(object, "framerate");
    return dto;
}

boost::json::value toJson(const StorageUsageDTO& dto) {
    // Every field is always written, matching the decoder's requirement that all nine keys be
    // present.
    return platform::JsonObjectBuilder()
        .add("id", dto.id)
        .add("start", dto.start)
        .add("oldest", dto.oldest)
        .add("images", dto.images)
        .add("duration", dto.duration)
        .add("bytes", dto.bytes)
        .add("total", dto.total)
        .add("bitrate", dto.bitrate)
        .add("framerate", dto.framerate)
        .buildValue();
}

std::optional<StorageUsage> StorageUsageDTO::toDomain(const InternetDateFormatter& formatter) const {
    StorageUsage usage;
    auto cameraId = platform::parseInt64(id);
    if (!cameraId)
        return std::nullopt;
    auto startDate = formatter.date(start);
    if (!startDate)
        return std::nullopt;
    auto oldestDate = formatter.date(oldest);
    if (!oldestDate)
        return std::nullopt;
    auto imageCount = platform::parseInt64(images);
    // Each of the four integer parses runs only if the one before succeeded, so the single check
    // on all covers images, duration, bytes and total together.
    auto seconds = imageCount ? platform::parseInt64(duration) : std::nullopt;
    auto after = seconds ? platform::parseInt64(bytes) : std::nullopt;
    auto all = after ? platform::parseInt64(total) : std::nullopt;
    if (!all)
        return std::nullopt;
    auto rate = platform::parseDoubleC(bitrate);
    if (!rate)
        return std::nullopt;
    auto fps = platform::parseDoubleC(framerate);
    if (!fps)
        return std::nullopt;
    // The fields are filled only after every parse has succeeded, so a failed conversion never
    // yields a partly filled usage.
    usage.cameraId = *cameraId;
    usage.start = *startDate;
    usage.oldest = *oldestDate;
    usage.images = *imageCount;
    usage.durationSeconds = *seconds;
    usage.bytesAfterStart = *after;
    usage.totalBytes = *all;
    usage.averageBitrate = *rate;
    usage.averageFramerate = *fps;
    return usage;
}

} // namespace nvr
