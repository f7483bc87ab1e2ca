#pragma once

// The two records that remember which ports this computer's Storage Server daemon uses, each kept as
// JSON in one keychain item by its store (PortRecordStore.hpp). Dates are JSON numbers: seconds since
// 2001-01-01 00:00:00 UTC, with fraction.

#include "Platform/Time/Date.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace nvr {

struct MachinePortRecord {
    std::int64_t httpsPort = 0;
    std::optional<std::int64_t> httpPort;
    std::string lastUpdatedBy;
    platform::Date lastUpdatedAt;

    bool operator==(const MachinePortRecord&) const = default;
};

struct DaemonStandbyPortRecord {
    std::int64_t standbyPort = 0;
    platform::Date lastUpdatedAt;

    bool operator==(const DaemonStandbyPortRecord&) const = default;
};

// Every key but "httpPort" (missing or null: none) is required with its JSON type; other keys are
// ignored. Failures throw platform::JsonDecodeError.
MachinePortRecord machinePortRecordFromJson(const boost::json::value& json);
DaemonStandbyPortRecord daemonStandbyPortRecordFromJson(const boost::json::value& json);
// A date that is NaN or infinite has no JSON form; serialising such a value throws std::invalid_argument.
boost::json::value toJson(const MachinePortRecord& record);
boost::json::value toJson(const DaemonStandbyPortRecord& record);

} // namespace nvr
