// JSON text from the recorder and the Storage Server through the strict readers and every record decoder.
// The first input byte picks the reader, the rest is the JSON text. Properties:
//   - parsed JSON serialises to a text that parses back to the same document;
//   - the strict scalar readers agree with each other (an Int32 is the same Int64, a UInt64 that is also an
//     Int64 has the same value, a value read as an integer is that number as a double);
//   - a record that has an encoder encodes to JSON that decodes back to an equal record, as a value and as
//     serialised text.
// Bad input may only fail with the decode errors the readers document.
#include "NvrAPI/AutoExportLogEntry.hpp"
#include "NvrAPI/AutoExportStatus.hpp"
#include "NvrAPI/AvailableVolume.hpp"
#include "NvrAPI/BindScope.hpp"
#include "NvrAPI/Camera.hpp"
#include "NvrAPI/CameraOptions.hpp"
#include "NvrAPI/CameraSummary.hpp"
#include "NvrAPI/CrashReportSummary.hpp"
#include "NvrAPI/DaemonDecodeError.hpp"
#include "NvrAPI/DaemonStatus.hpp"
#include "NvrAPI/DaemonSystemInfo.hpp"
#include "NvrAPI/DiskInfo.hpp"
#include "NvrAPI/EventTriggerJson.hpp"
#include "NvrAPI/LiveVideoFormat.hpp"
#include "NvrAPI/MotionROIConfiguration.hpp"
#include "NvrAPI/PTZPreset.hpp"
#include "NvrAPI/RTSPDriver.hpp"
#include "NvrAPI/ScheduleValue.hpp"
#include "NvrAPI/UploadLog.hpp"
#include "NvrAPI/UploadQueueState.hpp"
#include "NvrNet/Trust/NVRConnectionRecord.hpp"
#include "NvrNet/Wire/CameraDTO.hpp"
#include "NvrNet/Wire/CameraStatusDTO.hpp"
#include "NvrNet/Wire/CameraTypePayload.hpp"
#include "NvrNet/Wire/CameraTypesPayload.hpp"
#include "NvrNet/Wire/CrashReportsResponseDTO.hpp"
#include "NvrNet/Wire/DiscoveredDevicesDTO.hpp"
#include "NvrNet/Wire/DriverDetectionDTO.hpp"
#include "NvrNet/Wire/EventResponseDTO.hpp"
#include "NvrNet/Wire/ImportPayloadDTO.hpp"
#include "NvrNet/Wire/OperationStatusDTO.hpp"
#include "NvrNet/Wire/RecordingListingDTO.hpp"
#include "NvrNet/Wire/ScheduleDTO.hpp"
#include "NvrNet/Wire/StorageLocationDTO.hpp"
#include "NvrNet/Wire/StorageUsageDTO.hpp"
#include "NvrNet/Wire/SystemDTO.hpp"
#include "NvrNet/Wire/UserDTO.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// Numbers read back exactly, the sign of zero included; only the kind may change (a whole number written with a
// fraction reads back as an integer).
bool sameNumber(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_int64() && b.is_int64())
        return a.get_int64() == b.get_int64();
    if (a.is_uint64() && b.is_uint64())
        return a.get_uint64() == b.get_uint64();
    const double x = a.to_number<double>();
    const double y = b.to_number<double>();
    return (x == y && std::signbit(x) == std::signbit(y)) || (std::isnan(x) && std::isnan(y));
}

bool sameJson(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_number() && b.is_number())
        return sameNumber(a, b);
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::array: {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!sameJson(x[i], y[i]))
                return false;
        return true;
    }
    case boost::json::kind::object: {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
            if (i->key() != j->key() || !sameJson(i->value(), j->value()))
                return false;
        return true;
    }
    default:
        return a == b;
    }
}

// What serialises parses back to the same document. A non-finite double has no JSON form and is refused.
void checkTextRoundTrip(const boost::json::value& value) {
    std::string text;
    try {
        text = platform::serializeJson(value);
    } catch (const std::invalid_argument&) {
        return;
    }
    try {
        if (!sameJson(platform::parseJson(text), value))
            fail("serialised JSON parses to another document");
    } catch (const platform::JsonDecodeError& e) {
        std::fprintf(stderr, "%s\n%s\n", text.c_str(), e.what());
        fail("serialised JSON does not parse");
    }
}

template <class T> std::optional<T> tryRead(const platform::JsonValueReader& r) {
    try {
        return r.as<T>();
    } catch (const platform::JsonDecodeError&) {
        return std::nullopt;
    }
}

// Every strict scalar reader on one value; the ones that succeed must agree.
void checkScalarReaders(const platform::JsonValueReader& r) {
    auto i32 = tryRead<std::int32_t>(r);
    auto i64 = tryRead<std::int64_t>(r);
    auto u32 = tryRead<std::uint32_t>(r);
    auto u64 = tryRead<std::uint64_t>(r);
    auto d = tryRead<double>(r);
    auto s = tryRead<std::string>(r);
    auto b = tryRead<bool>(r);
    (void)tryRead<boost::json::value>(r);
    if (i32 && (!i64 || *i64 != *i32))
        fail("Int32 is not the same Int64");
    if (u32 && (!u64 || *u64 != *u32))
        fail("UInt32 is not the same UInt64");
    if (i64 && u64 && (*i64 < 0 || static_cast<std::uint64_t>(*i64) != *u64))
        fail("Int64 and UInt64 differ");
    if ((i64 || u64) && !d)
        fail("an integer is not a number");
    if (i64 && static_cast<double>(*i64) != *d)
        fail("Int64 differs from the number");
    if (u64 && static_cast<double>(*u64) != *d)
        fail("UInt64 differs from the number");
    if (s && !r.json().is_string())
        fail("String read from a non-string");
    if (b && !r.json().is_bool())
        fail("Bool read from a non-bool");
}

template <class F> void orDecodeError(F&& f) {
    try {
        f();
    } catch (const platform::JsonDecodeError&) {
    }
}

// Walks the document (bounded) with the strict and lenient readers.
void walk(const platform::JsonValueReader& r, int& budget) {
    if (--budget < 0)
        return;
    checkScalarReaders(r);
    if (r.json().is_array()) {
        platform::JsonArrayReader array(r);
        for (std::size_t i = 0; i < array.size() && budget > 0; ++i)
            walk(array[i], budget);
        orDecodeError([&] { (void)array[array.size()]; });
    } else if (r.json().is_object()) {
        platform::JsonObjectReader object(r);
        for (const auto& member : object.object()) {
            if (budget <= 0)
                break;
            const std::string_view key = member.key();
            (void)object.contains(key);
            (void)object.hasValue(key);
            (void)object.lenientString(key);
            (void)object.lenientInt64(key);
            (void)object.lenientBool(key);
            (void)object.integerOrIntegerText(key);
            (void)object.boolOrBoolText(key);
            (void)object.numberOrNumberText(key);
            orDecodeError([&] { (void)object.textOrInteger(key); });
            orDecodeError([&] { (void)object.textOrNumber(key); });
            orDecodeError([&] { (void)object.required<std::int64_t>(key); });
            orDecodeError([&] { (void)object.optional<std::string>(key); });
            orDecodeError([&] { (void)object.optional<std::vector<std::string>>(key); });
            walk(object.at(key), budget);
        }
    }
}

void readers(const boost::json::value& json) {
    checkTextRoundTrip(json);
    int budget = 4096;
    walk(platform::JsonValueReader(json), budget);
}

// A record with an encoder: what decodes re-encodes to JSON that decodes to the same record.
template <auto Decode> void roundTrip(const boost::json::value& json) {
    auto record = Decode(json);
    boost::json::value encoded;
    try {
        encoded = toJson(record);
    } catch (const std::invalid_argument&) {
        return;
    }
    try {
        if (!(Decode(encoded) == record))
            fail("re-encoded record decodes to another record");
        std::string text;
        try {
            text = platform::serializeJson(encoded);
        } catch (const std::invalid_argument&) {
            return;
        }
        if (!(Decode(platform::parseJson(text)) == record))
            fail("re-encoded record text decodes to another record");
    } catch (const platform::JsonDecodeError& e) {
        std::fprintf(stderr, "%s\n%s\n", platform::serializeJson(encoded).c_str(), e.what());
        fail("re-encoded record does not decode");
    }
}

template <auto Decode> void decodeOnly(const boost::json::value& json) {
    (void)Decode(json);
}

void daemonStatus(const boost::json::value& json) {
    auto status = nvr::daemonStatusFromJson(json);
    (void)status.diskCount();
    (void)status.totalBytes();
    (void)status.usedBytes();
    (void)status.retentionDays();
    (void)status.latestSegmentDate();
    (void)status.formattedSummary();
}

void cameraTypes(const boost::json::value& json) {
    auto payload = nvr::cameraTypesPayloadFromJson(json);
    (void)payload.toDomain();
    auto viaReader = platform::JsonValueReader(json).as<nvr::CameraTypesPayload>();
    if (!(viaReader == payload))
        fail("camera types read through the reader differ");
}

void cameraType(const boost::json::value& json) {
    (void)nvr::cameraTypePayloadFromJson(json);
    (void)platform::JsonValueReader(json).as<nvr::CameraTypePayload>();
}

void operationStatus(const boost::json::value& json) {
    auto dto = nvr::operationStatusDTOFromJson(json);
    (void)platform::JsonValueReader(json).as<nvr::OperationStatusDTO>();
}

// The record has no equality of its own: its encoded text stands for it.
void connectionRecord(const boost::json::value& json) {
    auto record = nvr::nvrConnectionRecordFromJson(json);
    // A record that was read can be written: encoded() never falls back to the stand-in for it.
    const std::string text = record.encoded();
    try {
        if (nvr::nvrConnectionRecordFromJson(platform::parseJson(text)).encoded() != text)
            fail("re-encoded connection record decodes to another record");
    } catch (const platform::JsonDecodeError& e) {
        std::fprintf(stderr, "%s\n%s\n", text.c_str(), e.what());
        fail("re-encoded connection record does not decode");
    }
}

void daemonSettings(std::string_view body) {
    try {
        (void)nvr::decodeDaemonSystemInfo(body);
    } catch (const nvr::DaemonDecodeError&) {
    }
}

// Parses the text and hands the value to `Decode`; a text that is not JSON fails as the readers document.
template <auto Decode> void parsed(std::string_view text) {
    boost::json::value json;
    try {
        json = platform::parseJson(text);
    } catch (const platform::JsonDecodeError&) {
        return;
    }
    try {
        Decode(json);
    } catch (const platform::JsonDecodeError&) {
    }
}

using Reader = void (*)(std::string_view);

// The seed files in fuzz/corpus/fuzz_json_records/ begin with their reader's index (0: the daemon settings
// reader, which takes the raw body; then the numbered ones below): add new readers at
// the end.
template <auto... Decode> constexpr Reader table[] = {daemonSettings, parsed<Decode>...};
// clang-format off
constexpr auto& decoders = table<
    readers, // 1
    // Storage Server documents
    daemonStatus, // 2
    decodeOnly<nvr::diskInfoFromJson>, // 3
    decodeOnly<nvr::availableVolumeFromJson>, // 4
    roundTrip<nvr::crashReportSummaryFromJson>, // 5
    roundTrip<nvr::binaryImageFromJson>, // 6
    decodeOnly<nvr::autoExportStatusFromJson>, // 7
    decodeOnly<nvr::autoExportLogEntryFromJson>, // 8
    decodeOnly<nvr::uploadQueueStateFromJson>, // 9
    decodeOnly<nvr::uploadLogResponseFromJson>, // 10
    decodeOnly<nvr::uploadLogSummaryFromJson>, // 11
    decodeOnly<nvr::uploadLogEntryFromJson>, // 12
    decodeOnly<nvr::cameraSummaryFromJson>, // 13
    // the recorder's domain records
    roundTrip<nvr::cameraFromJson>, // 14
    roundTrip<nvr::scheduleValueFromJson>, // 15
    roundTrip<nvr::ptzPresetFromJson>, // 16
    roundTrip<nvr::motionROIConfigurationFromJson>, // 17
    roundTrip<nvr::motionPolygonFromJson>, // 18
    roundTrip<nvr::normalizedPointFromJson>, // 19
    roundTrip<nvr::dimensionsFromJson>, // 20
    roundTrip<nvr::codecTypeFromJson>, // 21
    roundTrip<nvr::rtspDriverFromJson>, // 22
    roundTrip<nvr::bindScopeFromJson>, // 23
    roundTrip<nvr::eventTriggerFromJson>, // 24
    roundTrip<nvr::autoExportFileStatusFromJson>, // 25
    roundTrip<nvr::ftpUploadModeFromJson>, // 26
    roundTrip<nvr::daemonUploadModeFromJson>, // 27
    roundTrip<nvr::cloudflareArchiveModeFromJson>, // 28
    roundTrip<nvr::autoExportModeFromJson>, // 29
    roundTrip<nvr::autoExportBackfillModeFromJson>, // 30
    // wire records
    roundTrip<nvr::cameraDTOFromJson>, // 31
    decodeOnly<nvr::cameraStatusDTOFromJson>, // 32
    decodeOnly<nvr::cameraStatusDTOMapFromJson>, // 33
    roundTrip<nvr::scheduleDTOFromJson>, // 34
    roundTrip<nvr::userDTOFromJson>, // 35
    roundTrip<nvr::storageLocationDTOFromJson>, // 36
    roundTrip<nvr::storageUsageDTOFromJson>, // 37
    roundTrip<nvr::importPayloadDTOFromJson>, // 38
    decodeOnly<nvr::systemDTOFromJson>, // 39
    decodeOnly<nvr::eventResponseDTOFromJson>, // 40
    decodeOnly<nvr::eventOverlayDTOFromJson>, // 41
    decodeOnly<nvr::eventOverlayRectDTOFromJson>, // 42
    decodeOnly<nvr::discoveredDevicesResponseDTOFromJson>, // 43
    decodeOnly<nvr::discoveredCameraDTOFromJson>, // 44
    decodeOnly<nvr::discoveredAddressDTOFromJson>, // 45
    decodeOnly<nvr::crashReportsResponseDTOFromJson>, // 46
    decodeOnly<nvr::videoInfoResponseDTOFromJson>, // 47
    decodeOnly<nvr::recFilesResponseDTOFromJson>, // 48
    decodeOnly<nvr::recFileDTOFromJson>, // 49
    decodeOnly<nvr::driverDetectionStartResponseDTOFromJson>, // 50
    decodeOnly<nvr::driverDetectionStateDTOFromJson>, // 51
    decodeOnly<nvr::driverDetectionFoundDriverDTOFromJson>, // 52
    operationStatus, // 53
    cameraTypes, // 54
    cameraType, // 55
    connectionRecord>; // 56
// clang-format on

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    decoders[data[0] % std::size(decoders)](std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
}
