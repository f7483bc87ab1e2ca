/*
 * Maps the two port records to and from JSON objects with fixed keys. Dates are written as a
 * double of seconds since the reference date and read back into Date. The readers and writers
 * share key names, so a written record reads back the same.
 */
#include "NvrStorageDaemon/PortRecords.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include <boost/json/value.hpp>

namespace nvr {

// The braced values follow the order of MachinePortRecord's members. Only httpPort may be missing;
// the other three keys are required.
MachinePortRecord machinePortRecordFromJson(const boost::json::value& json) {
    const platform::JsonObjectReader object(json);
    return {
        object.required<std::int64_t>("httpsPort"),
        object.optional<std::int64_t>("httpPort"),
        object.required<std::string>("lastUpdatedBy"),
        platform::Date(object.required<double>("lastUpdatedAt")),
    };
}

DaemonStandbyPortRecord daemonStandbyPortRecordFromJson(const boost::json::value& json) {
    const platform::JsonObjectReader object(json);
    return {
        object.required<std::int64_t>("standbyPort"),
        platform::Date(object.required<double>("lastUpdatedAt")),
    };
}

boost::json::value toJson(const MachinePortRecord& record) {
    return platform::JsonObjectBuilder()
        .add("httpsPort", record.httpsPort)
        .addOptional("httpPort", record.httpPort)
        .add("lastUpdatedBy", record.lastUpdatedBy)
        .add("lastUpdatedAt", record.lastUpdatedAt.timeIntervalSinceReferenceDate())
        .buildValue();
}

// Writes the two keys that daemonStandbyPortRecordFromJson requires.
boost::json::value toJson(const DaemonStandbyPortRecord& record) {
    return platform::JsonObjectBuilder()
        .add("standbyPort", record.standbyPort)
        .add("lastUpdatedAt", record.lastUpdatedAt.timeIntervalSinceReferenceDate())
        .buildValue();
}

} // namespace nvr
