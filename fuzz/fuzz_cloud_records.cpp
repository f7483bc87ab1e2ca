// The cloud archive's listing records from outside JSON. Beyond not crashing: an event that decodes also
// decodes as a segment with the same five common members (its required keys are a superset), and the
// conversions give the stored milliseconds back as seconds.
#include "NvrNet/Wire/CloudArchiveDTO.hpp"
#include "Platform/Json/JsonText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

template <class F> auto attempt(F decode) -> std::optional<decltype(decode())> {
    try {
        return decode();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void requireSeconds(platform::Date date, std::int64_t milliseconds) {
    const double expected = static_cast<double>(milliseconds) / 1000.0;
    const double got = date.timeIntervalSince1970();
    // Through the 2001 reference date: equal up to the rounding of one addition and one subtraction.
    if (!(std::fabs(got - expected) <= 1e-9 * std::fabs(expected) + 1e-3)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto json = attempt([&] { return platform::parseJson(text); });
    if (!json) {
        return 0;
    }
    auto segment = attempt([&] { return nvr::cloudSegmentDTOFromJson(*json); });
    auto event = attempt([&] { return nvr::cloudEventDTOFromJson(*json); });
    if (event) {
        if (!segment || segment->objectKey != event->objectKey || segment->cameraID != event->cameraID ||
            segment->startTime != event->startTime || segment->endTime != event->endTime ||
            segment->sizeBytes != event->sizeBytes) {
            std::abort();
        }
        auto converted = event->toDomain();
        if (converted.detectionType != event->detectionType || converted.thumbnailKey != event->thumbKey) {
            std::abort();
        }
    }
    if (segment) {
        auto converted = segment->toDomain();
        requireSeconds(converted.startTime, segment->startTime);
        requireSeconds(converted.endTime, segment->endTime);
        if (converted.sizeBytes != segment->sizeBytes || converted.objectKey != segment->objectKey) {
            std::abort();
        }
    }
    return 0;
}
