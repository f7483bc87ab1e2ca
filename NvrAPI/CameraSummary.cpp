/*
 * Decodes a camera's storage summary from JSON and formats its retention span, total stored size
 * and time since the last upload for display, showing an em dash when a value is missing.
 */
#include "NvrAPI/CameraSummary.hpp"

#include "NvrAPI/StorageFormatting.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Text/DisplayFormat.hpp"

namespace nvr {

namespace {
constexpr const char* kNoValue = "\xE2\x80\x94"; // em dash
}

// All seven keys are required, and each is read through JsonObjectReader as either text or a
// 64-bit integer.
CameraSummary cameraSummaryFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    CameraSummary summary;
    summary.cameraUUID = o.required<std::string>("cameraUUID");
    summary.segmentCount = o.required<std::int64_t>("segmentCount");
    summary.eventCount = o.required<std::int64_t>("eventCount");
    summary.totalStoredBytes = o.required<std::int64_t>("totalStoredBytes");
    summary.oldestMs = o.required<std::int64_t>("oldestMs");
    summary.newestMs = o.required<std::int64_t>("newestMs");
    summary.lastUploadAt = o.required<std::int64_t>("lastUploadAt");
    return summary;
}

std::string CameraSummary::formattedRetention() const {
    // No segments, an unset oldest time or a span that runs backwards gives the dash without
    // calling the formatter. The formatter itself may return no text, and that also gives the
    // dash.
    if (segmentCount <= 0 || oldestMs <= 0 || newestMs < oldestMs) {
        return kNoValue;
    }
    return storage_formatting::retention(oldestMs, newestMs).value_or(kNoValue);
}

std::string CameraSummary::formattedTotalStored() const {
    return storage_formatting::allUnitBytes(totalStoredBytes) + " stored";
}

std::string CameraSummary::formattedLastUpload() const {
    return formattedLastUpload(platform::Date::now());
}

// Taking `now` as a parameter lets a fixed clock be passed; the other overload passes Date::now().
// lastUploadAt is divided by 1000 before fromUnix, so 1500 becomes 1.5. A value of 0 or below
// shows the dash.
std::string CameraSummary::formattedLastUpload(platform::Date now) const {
    if (lastUploadAt <= 0) {
        return kNoValue;
    }
    return platform::formatRelativeTime(platform::Date::fromUnix(static_cast<double>(lastUploadAt) / 1000.0), now);
}

} // namespace nvr
