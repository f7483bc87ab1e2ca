/*
 * Decodes and compares daily-export history rows, and maps their integer status code to
 * AutoExportFileStatus. The strict raw decoder drives JSON decoding of the enum. exportStatus() on
 * an entry is lenient and never fails. The three FILETIME fields become dates through
 * WindowsFiletime.
 */
#include "NvrAPI/AutoExportLogEntry.hpp"

#include "NvrAPI/CameraOptionsJson.hpp"
#include "NvrAPI/TextEquality.hpp"
#include "NvrAPI/WindowsFiletime.hpp"
#include "Platform/Json/JsonReader.hpp"

#include <boost/json/value.hpp>

namespace nvr {

std::optional<AutoExportFileStatus> autoExportFileStatusFromRaw(std::int64_t raw) {
    // Only 0, 1 and 2 name a case, so -1 or 3 give nothing.
    if (raw >= 0 && raw <= 2)
        return static_cast<AutoExportFileStatus>(raw);
    return std::nullopt;
}

boost::json::value toJson(AutoExportFileStatus status) {
    return boost::json::value(rawValue(status));
}

AutoExportFileStatus autoExportFileStatusFromJson(const boost::json::value& json) {
    // Passes the type name and the strict raw decoder to detail::enumFromJson, so the same three
    // numbers are the only ones accepted.
    return detail::enumFromJson(json, "AutoExportFileStatus", autoExportFileStatusFromRaw);
}

AutoExportFileStatus AutoExportLogEntry::exportStatus() const {
    // Unlike the raw decoder, every code other than 0 and 1 lands here as failed: status 7 gives
    // failed, where autoExportFileStatusFromRaw(7) gives nothing.
    switch (status) {
    case 0:
        return AutoExportFileStatus::succeeded;
    case 1:
        return AutoExportFileStatus::partial;
    default:
        return AutoExportFileStatus::failed;
    }
}

platform::Date AutoExportLogEntry::startDate() const {
    return WindowsFiletime::date(startFt);
}
platform::Date AutoExportLogEntry::endDate() const {
    return WindowsFiletime::date(endFt);
}
platform::Date AutoExportLogEntry::createdAtDate() const {
    return WindowsFiletime::date(createdAtFt);
}

bool operator==(const AutoExportLogEntry& a, const AutoExportLogEntry& b) {
    using detail::textEqual;
    // The three optional texts go through detail::textEqual; every other field is compared with
    // ==.
    return a.id == b.id && a.channelId == b.channelId && a.dayIndex == b.dayIndex && a.startFt == b.startFt &&
           a.endFt == b.endFt && textEqual(a.filePath, b.filePath) && a.fileSizeBytes == b.fileSizeBytes &&
           a.status == b.status && a.missingFileCount == b.missingFileCount && textEqual(a.errorText, b.errorText) &&
           a.createdAtFt == b.createdAtFt && textEqual(a.sourceNvrUuid, b.sourceNvrUuid);
}

AutoExportLogEntry autoExportLogEntryFromJson(const boost::json::value& json) {
    platform::JsonObjectReader o(json);
    AutoExportLogEntry e;
    e.id = o.required<std::int64_t>("id");
    e.channelId = o.required<std::int32_t>("channelId");
    e.dayIndex = o.required<std::int64_t>("dayIndex");
    e.startFt = o.required<std::int64_t>("startFt");
    e.endFt = o.required<std::int64_t>("endFt");
    e.filePath = o.optional<std::string>("filePath");
    e.fileSizeBytes = o.required<std::int64_t>("fileSizeBytes");
    // The status code is kept raw and unchecked here; exportStatus() interprets it later.
    e.status = o.required<std::int64_t>("status");
    e.missingFileCount = o.required<std::int64_t>("missingFileCount");
    e.errorText = o.optional<std::string>("errorText");
    e.createdAtFt = o.required<std::int64_t>("createdAtFt");
    e.sourceNvrUuid = o.optional<std::string>("sourceNvrUuid");
    return e;
}

} // namespace nvr
