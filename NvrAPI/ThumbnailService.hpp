#pragma once

#include "Platform/Async/Asio.hpp"

#include <cstdint>
#include <vector>

namespace nvr {

// Event thumbnails of one NVR. Every operation fails only with NVRError.
class ThumbnailService {
public:
    virtual ~ThumbnailService() = default;

    virtual asio::awaitable<std::vector<std::uint8_t>> getEventThumbnail(std::int64_t eventId) = 0;
};

} // namespace nvr
