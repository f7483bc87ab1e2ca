#pragma once

#include "Platform/Time/Date.hpp"

#include <cstdint>
#include <functional>

namespace nvr {

// One recorded file on a recorder; `id` is the key it is downloaded by.
struct RecordedFileMetadata {
    std::uint64_t id = 0;
    platform::Date startTime;
    platform::Date endTime;
    std::int64_t sizeBytes = 0;
    std::int64_t durationMs = 0;
    std::int64_t imagesCount = 0;

    // From durationMs, not from the two times.
    double duration() const { return static_cast<double>(durationMs) / 1000.0; }

    bool operator==(const RecordedFileMetadata&) const = default;
};

} // namespace nvr

template <> struct std::hash<nvr::RecordedFileMetadata> {
    std::size_t operator()(const nvr::RecordedFileMetadata& f) const noexcept {
        std::size_t h = std::hash<std::uint64_t>()(f.id);
        auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
        // -0.0 and 0.0 are equal dates, so they must hash alike.
        auto dateHash = [](platform::Date d) {
            const double s = d.timeIntervalSinceReferenceDate();
            return std::hash<double>()(s == 0 ? 0.0 : s);
        };
        mix(dateHash(f.startTime));
        mix(dateHash(f.endTime));
        mix(std::hash<std::int64_t>()(f.sizeBytes));
        mix(std::hash<std::int64_t>()(f.durationMs));
        mix(std::hash<std::int64_t>()(f.imagesCount));
        return h;
    }
};
