// The port records' JSON, as read from their keychain items. A record that reads, and whose date has a JSON
// form, writes back to a text that reads as the same record.
#include "NvrStorageDaemon/PortRecords.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/value.hpp>

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

template <class Record, class Decode> void roundTrip(const boost::json::value& json, Decode decode) {
    Record record;
    try {
        record = decode(json);
    } catch (const platform::JsonDecodeError&) {
        return;
    }
    if (!std::isfinite(record.lastUpdatedAt.timeIntervalSinceReferenceDate()))
        return;
    if (decode(platform::parseJson(platform::serializeJson(nvr::toJson(record)))) != record)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::json::value json;
    try {
        json = platform::parseJson(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const platform::JsonDecodeError&) {
        return 0;
    }
    roundTrip<nvr::MachinePortRecord>(json, nvr::machinePortRecordFromJson);
    roundTrip<nvr::DaemonStandbyPortRecord>(json, nvr::daemonStandbyPortRecordFromJson);
    return 0;
}
