#pragma once

// An event trigger as a database column value: the integer of its raw value.

#include "NvrAPI/EventTrigger.hpp"
#include "Platform/Sqlite/Value.hpp"

#include <optional>

namespace nvr {

inline platform::sqlite::Value toDatabaseValue(EventTrigger trigger) {
    return trigger.rawValue;
}

// Any integer is a trigger (unnamed bits included); NULL, REAL, TEXT and BLOB are not.
inline std::optional<EventTrigger> eventTriggerFromDatabaseValue(const platform::sqlite::Value& value) {
    if (const auto* raw = std::get_if<std::int64_t>(&value))
        return EventTrigger(*raw);
    return std::nullopt;
}

} // namespace nvr
