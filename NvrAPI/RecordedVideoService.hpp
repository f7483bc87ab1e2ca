/*
 * Declares the coroutine interface for listing, playing, exporting, downloading and deleting one
 * NVR's recorded video, on top of the thumbnail operations it inherits, plus the chunked result an
 * export returns. Related types are only forward-declared here, so code that uses VideoBlock,
 * Event or the session types includes their headers itself.
 */
#pragma once

#include "NvrAPI/ThumbnailService.hpp"
#include "Platform/Async/AsyncStream.hpp"
#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Uuid;
}

namespace nvr {

struct Event;
class LiveVideoSession2;
class LiveVideoStreamReceiver;
class PlaybackSession;
struct RecordedFileMetadata;
struct VideoBlock;

// An exported stretch of video delivered in chunks; the stream may end with any error.
struct ExportedVideoStream {
    std::optional<std::int64_t> expectedBytes; // total size, when the server tells it
    platform::AsyncThrowingStream<std::vector<std::uint8_t>> stream;
};

// Recorded video of one NVR. Every operation fails only with NVRError. Durations are seconds.
class RecordedVideoService : public ThumbnailService {
public:
    virtual asio::awaitable<std::vector<VideoBlock>> listRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                       double duration) = 0;
    virtual asio::awaitable<std::vector<Event>> listEvents(std::int64_t cameraId, platform::Date start, double duration,
                                                           std::int64_t count) = 0;
    // Takes a start and an end date, where the listing and export calls take a start and a
    // duration in seconds.
    virtual asio::awaitable<void> deleteVideo(std::int64_t cameraId, platform::Date start, platform::Date end) = 0;
    // Returns the session by value; copies of a PlaybackSession share one event stream and one
    // stop action, so stopping any copy stops them all.
    virtual asio::awaitable<PlaybackSession> streamRecordedVideo(std::int64_t cameraId, platform::Date start,
                                                                 std::optional<double> duration, double speed) = 0;
    virtual asio::awaitable<std::shared_ptr<LiveVideoSession2>>
    streamRecordedVideo2(std::int64_t cameraId, platform::Date start, std::optional<double> duration, double speed,
                         std::optional<platform::Uuid> sessionId,
                         std::shared_ptr<LiveVideoStreamReceiver> receiver) = 0;
    // The size hint can be absent, so anything tracking progress must cope with a missing total.
    virtual asio::awaitable<ExportedVideoStream>
    streamExportVideo(std::int64_t cameraId, platform::Date start, double duration,
                      std::optional<std::int64_t> timelapseInterval, std::optional<std::int64_t> scheduleId,
                      std::optional<std::int64_t> fps, std::optional<std::int64_t> maxFileSize) = 0;
    virtual asio::awaitable<std::vector<RecordedFileMetadata>> listRecentRecordedFiles(std::int64_t cameraId,
                                                                                       std::int64_t count) = 0;
    // fileId is unsigned 64-bit to match RecordedFileMetadata::id, as returned by
    // listRecentRecordedFiles.
    virtual asio::awaitable<std::vector<std::uint8_t>> downloadRecordedFile(std::int64_t cameraId,
                                                                            std::uint64_t fileId) = 0;
};

} // namespace nvr
