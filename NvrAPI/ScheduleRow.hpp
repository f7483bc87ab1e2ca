#pragma once

// The row form of a schedule in the "scheduleValue" table: one column per field, the two lists as compact
// JSON array text.

#include "NvrAPI/ScheduleValue.hpp"
#include "NvrAPI/Sqlite/Row.hpp"
#include "NvrAPI/Sqlite/Value.hpp"

namespace nvr {

sqlite::ColumnMap toDatabaseRow(const ScheduleValue& schedule);

// Every column is required and non-NULL; "cameraNames" and "children" must be JSON arrays of strings and
// of integers, "nvrId" must fit 32 bits. Anything else fails with sqlite::DecodeError naming the column.
ScheduleValue scheduleValueFromRow(const sqlite::Row& row);

} // namespace nvr
