/*
 * Maps the camera option enumerations to and from their raw integers and their bare-number JSON,
 * and answers questions derived from the upload and archive modes. Each FromRaw function indexes
 * the matching all… array by position, so a case's raw value must equal its index in that array.
 * Each FromJson reads an integer and passes it to the matching FromRaw through
 * detail::enumFromJson, which fails when the number names no case. The predicates and
 * makeDaemonUploadMode take enumeration values, not raw integers.
 */
#include "NvrAPI/CameraOptions.hpp"

#include "NvrAPI/CameraOptionsJson.hpp"

#include <boost/json/value.hpp>

namespace nvr {

namespace {

// Negatives are rejected before the cast, so -1 cannot wrap to a huge index. The raw value is then
// the array index: raw 2 on allCloudflareArchiveModes gives continuous, and raw 3 gives no case
// because N is 3.
template <class Enum, std::size_t N> std::optional<Enum> positional(const std::array<Enum, N>& all, std::int64_t raw) {
    if (raw < 0 || raw >= static_cast<std::int64_t>(N))
        return std::nullopt;
    return all[static_cast<std::size_t>(raw)];
}

} // namespace

std::optional<FtpUploadMode> ftpUploadModeFromRaw(std::int64_t raw) {
    return positional(allFtpUploadModes, raw);
}
std::optional<DaemonUploadMode> daemonUploadModeFromRaw(std::int64_t raw) {
    return positional(allDaemonUploadModes, raw);
}
std::optional<CloudflareArchiveMode> cloudflareArchiveModeFromRaw(std::int64_t raw) {
    return positional(allCloudflareArchiveModes, raw);
}
std::optional<AutoExportMode> autoExportModeFromRaw(std::int64_t raw) {
    return positional(allAutoExportModes, raw);
}
std::optional<AutoExportBackfillMode> autoExportBackfillModeFromRaw(std::int64_t raw) {
    return positional(allAutoExportBackfillModes, raw);
}

std::string_view title(FtpUploadMode mode) {
    switch (mode) {
    case FtpUploadMode::disabled:
        return "Do not upload video";
    case FtpUploadMode::eventsOnly:
        return "Upload Events only";
    case FtpUploadMode::eventsAndContinuous:
        return "Upload Events and Continuous Video";
    }
    // Reached only by a value outside the three cases, such as one cast from an unchecked integer;
    // it gives an empty title.
    return {};
}

// eventsOnlyLocal records locally and eventsOnlyRemote does not. A value outside the five cases
// falls out of the switch and counts as recording locally.
bool recordsLocally(DaemonUploadMode mode) {
    switch (mode) {
    case DaemonUploadMode::localOnly:
    case DaemonUploadMode::dualWrite:
    case DaemonUploadMode::eventsOnlyLocal:
        return true;
    case DaemonUploadMode::storageServerOnly:
    case DaemonUploadMode::eventsOnlyRemote:
        return false;
    }
    return true;
}

// Every mode except localOnly uploads, and that includes both events-only modes.
bool uploadsToStorageServer(DaemonUploadMode mode) {
    return mode != DaemonUploadMode::localOnly;
}

bool isEventsOnly(DaemonUploadMode mode) {
    return mode == DaemonUploadMode::eventsOnlyRemote || mode == DaemonUploadMode::eventsOnlyLocal;
}

// A false upload flag decides the result before recordLocally is looked at: (true,false) and
// (false,false) both give localOnly, (true,true) gives dualWrite and (false,true) gives
// storageServerOnly.
DaemonUploadMode makeDaemonUploadMode(bool recordLocally, bool uploadToStorageServer) {
    if (!uploadToStorageServer)
        return DaemonUploadMode::localOnly;
    return recordLocally ? DaemonUploadMode::dualWrite : DaemonUploadMode::storageServerOnly;
}

// Both eventsOnly and continuous count as enabled.
bool isEnabled(CloudflareArchiveMode mode) {
    return mode != CloudflareArchiveMode::off;
}

// The JSON integer is the case's position, so eventsAndContinuous is written as 2.
boost::json::value toJson(FtpUploadMode mode) {
    return rawValue(mode);
}
boost::json::value toJson(DaemonUploadMode mode) {
    return rawValue(mode);
}
boost::json::value toJson(CloudflareArchiveMode mode) {
    return rawValue(mode);
}
boost::json::value toJson(AutoExportMode mode) {
    return rawValue(mode);
}
boost::json::value toJson(AutoExportBackfillMode mode) {
    return rawValue(mode);
}

// The type name given here appears in the error text when the number names no case.
FtpUploadMode ftpUploadModeFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "FtpUploadMode", ftpUploadModeFromRaw);
}
DaemonUploadMode daemonUploadModeFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "DaemonUploadMode", daemonUploadModeFromRaw);
}
CloudflareArchiveMode cloudflareArchiveModeFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "CloudflareArchiveMode", cloudflareArchiveModeFromRaw);
}
AutoExportMode autoExportModeFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "AutoExportMode", autoExportModeFromRaw);
}
AutoExportBackfillMode autoExportBackfillModeFromJson(const boost::json::value& json) {
    return detail::enumFromJson(json, "AutoExportBackfillMode", autoExportBackfillModeFromRaw);
}

} // namespace nvr
