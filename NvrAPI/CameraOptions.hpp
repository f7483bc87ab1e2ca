#pragma once

// The choices of a camera's upload, archive and daily-export settings. Raw values are the cases'
// positions; the camera record stores most of them as plain integers and reads them through views.

#include <boost/json/fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace nvr {

enum class FtpUploadMode : std::int64_t { disabled = 0, eventsOnly = 1, eventsAndContinuous = 2 };
enum class DaemonUploadMode : std::int64_t {
    localOnly = 0,
    storageServerOnly = 1,
    dualWrite = 2,
    eventsOnlyRemote = 3,
    eventsOnlyLocal = 4,
};
enum class CloudflareArchiveMode : std::int64_t { off = 0, eventsOnly = 1, continuous = 2 };
enum class AutoExportMode : std::int64_t { continuous = 0, timelapse = 1 };
enum class AutoExportBackfillMode : std::int64_t { forwardOnly = 0, explicitDate = 1, oldestPossible = 2 };

inline constexpr std::array allFtpUploadModes{FtpUploadMode::disabled, FtpUploadMode::eventsOnly,
                                              FtpUploadMode::eventsAndContinuous};
inline constexpr std::array allDaemonUploadModes{DaemonUploadMode::localOnly, DaemonUploadMode::storageServerOnly,
                                                 DaemonUploadMode::dualWrite, DaemonUploadMode::eventsOnlyRemote,
                                                 DaemonUploadMode::eventsOnlyLocal};
inline constexpr std::array allCloudflareArchiveModes{CloudflareArchiveMode::off, CloudflareArchiveMode::eventsOnly,
                                                      CloudflareArchiveMode::continuous};
inline constexpr std::array allAutoExportModes{AutoExportMode::continuous, AutoExportMode::timelapse};
inline constexpr std::array allAutoExportBackfillModes{
    AutoExportBackfillMode::forwardOnly, AutoExportBackfillMode::explicitDate, AutoExportBackfillMode::oldestPossible};

constexpr std::int64_t rawValue(FtpUploadMode mode) {
    return static_cast<std::int64_t>(mode);
}
constexpr std::int64_t rawValue(DaemonUploadMode mode) {
    return static_cast<std::int64_t>(mode);
}
constexpr std::int64_t rawValue(CloudflareArchiveMode mode) {
    return static_cast<std::int64_t>(mode);
}
constexpr std::int64_t rawValue(AutoExportMode mode) {
    return static_cast<std::int64_t>(mode);
}
constexpr std::int64_t rawValue(AutoExportBackfillMode mode) {
    return static_cast<std::int64_t>(mode);
}

// No case for a number outside the declared range, negative numbers included.
std::optional<FtpUploadMode> ftpUploadModeFromRaw(std::int64_t raw);
std::optional<DaemonUploadMode> daemonUploadModeFromRaw(std::int64_t raw);
std::optional<CloudflareArchiveMode> cloudflareArchiveModeFromRaw(std::int64_t raw);
std::optional<AutoExportMode> autoExportModeFromRaw(std::int64_t raw);
std::optional<AutoExportBackfillMode> autoExportBackfillModeFromRaw(std::int64_t raw);

std::string_view title(FtpUploadMode mode);

bool recordsLocally(DaemonUploadMode mode);
bool uploadsToStorageServer(DaemonUploadMode mode);
bool isEventsOnly(DaemonUploadMode mode);
// Never gives one of the events-only modes: those come only from their raw values.
DaemonUploadMode makeDaemonUploadMode(bool recordLocally, bool uploadToStorageServer);

bool isEnabled(CloudflareArchiveMode mode);

// JSON: the raw value as a bare number; decoding a number that names no case fails.
boost::json::value toJson(FtpUploadMode mode);
boost::json::value toJson(DaemonUploadMode mode);
boost::json::value toJson(CloudflareArchiveMode mode);
boost::json::value toJson(AutoExportMode mode);
boost::json::value toJson(AutoExportBackfillMode mode);
FtpUploadMode ftpUploadModeFromJson(const boost::json::value& json);
DaemonUploadMode daemonUploadModeFromJson(const boost::json::value& json);
CloudflareArchiveMode cloudflareArchiveModeFromJson(const boost::json::value& json);
AutoExportMode autoExportModeFromJson(const boost::json::value& json);
AutoExportBackfillMode autoExportBackfillModeFromJson(const boost::json::value& json);

} // namespace nvr
