#pragma once

#include "Platform/Text/Uuid.hpp"
#include "Platform/Time/Date.hpp"

namespace nvr {

// One span of recorded video. Each span built gets an identity of its own, so two spans with the same
// times are still different spans.
struct VideoBlock {
    VideoBlock(platform::Date start, platform::Date end) : id(platform::Uuid::random()), start(start), end(end) {}

    platform::Uuid id;
    platform::Date start;
    platform::Date end;

    // Seconds; negative when the end lies before the start.
    double duration() const { return end - start; }

    bool operator==(const VideoBlock&) const = default;
};

} // namespace nvr
