/*
 * Turns the running daily export's status JSON into AutoExportStatus and derives its dates and
 * progress. The two FILETIME fields become dates through WindowsFiletime, and progressFraction()
 * reads only the two file counters.
 */
#include "NvrAPI/AutoExportStatus.hpp"

#include "NvrAPI/TextEquality.hpp"
#include "NvrAPI/WindowsFiletime.hpp"
#include "Platform/Json/JsonReader.hpp"

namespace nvr {

platform::Date AutoExportStatus::dayDate() const {
    return WindowsFiletime::date(dayStartFt);
}

platform::Date AutoExportStatus::lastSampleDate() const {
    return WindowsFiletime::date(lastSampleFt);
}

std::optional<double> AutoExportStatus::progressFraction() const {
    // A total of zero or below gives no fraction, which also keeps the division below from
    // dividing by zero.
    if (filesTotal <= 0)
        return std::nullopt;
    // 3 of 4 files gives 0.75; a done count above the total, such as 5 of 4, gives 1.25 unclamped.
    return static_cast<double>(filesDone) / static_cast<double>(filesTotal);
}

bool operator==(const AutoExportStatus& a, const AutoExportStatus& b) {
    using detail::textEqual;
    // The channel id list is compared element by element, in order; the two texts go through
    // detail::textEqual.
    return a.isRunning == b.isRunning && a.channelId == b.channelId && a.dayIndex == b.dayIndex &&
           a.dayStartFt == b.dayStartFt && a.queueDepth == b.queueDepth && a.filesDone == b.filesDone &&
           a.filesTotal == b.filesTotal && a.bytesWritten == b.bytesWritten &&
           textEqual(a.lastErrorText, b.lastErrorText) && textEqual(a.destRoot, b.destRoot) &&
           a.lastSampleFt == b.lastSampleFt && a.queuedOrRunningChannelIds == b.queuedOrRunningChannelIds;
}

AutoExportStatus autoExportStatusFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    AutoExportStatus s;
    s.isRunning = o.required<bool>("isRunning");
    s.channelId = o.required<std::int32_t>("channelId");
    s.dayIndex = o.required<std::int64_t>("dayIndex");
    s.dayStartFt = o.required<std::int64_t>("dayStartFt");
    s.queueDepth = o.required<std::int64_t>("queueDepth");
    s.filesDone = o.required<std::int64_t>("filesDone");
    s.filesTotal = o.required<std::int64_t>("filesTotal");
    s.bytesWritten = o.required<std::int64_t>("bytesWritten");
    s.lastErrorText = o.optional<std::string>("lastErrorText");
    // destRoot must be present as a string, unlike lastErrorText just before it.
    s.destRoot = o.required<std::string>("destRoot");
    s.lastSampleFt = o.required<std::int64_t>("lastSampleFt");
    s.queuedOrRunningChannelIds = o.required<std::vector<std::int32_t>>("queuedOrRunningChannelIds");
    return s;
}

} // namespace nvr
