#pragma once

// The row form of a schedule in the "scheduleValue" table: one column per field, the two lists as compact
// JSON array text.

#include "NvrAPI/ScheduleValue.hpp"
#include "Platform/Sqlite/Row.hpp"
#include "Platform/Sqlite/Value.hpp"

namespace nvr {

platform::sqlite::ColumnMap toDatabaseRow(const ScheduleValue& schedule);

// Every column is required and non-NULL; "cameraNames" and "children" must be JSON arrays of strings and
// of integers, "nvrId" must fit 32 bits. Anything else fails with platform::sqlite::DecodeError naming the column.
ScheduleValue scheduleValueFromRow(const platform::sqlite::Row& row);

} // namespace nvr
