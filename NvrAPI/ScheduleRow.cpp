/*
 * Converts a ScheduleValue to and from a SQLite column map. Scalar fields get their own columns,
 * while the camera-name and child lists are stored as serialized JSON arrays and parsed back by
 * jsonListColumn. Decoding builds the schedule through its constructor, which derives nvrId from
 * id, and then overwrites nvrId with the stored column.
 */
#include "NvrAPI/ScheduleRow.hpp"

#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

namespace nvr {

namespace {

// Reads the column as text, parses it as JSON and decodes it as a list of T. A JsonDecodeError
// from either step is rethrown as a DecodeError carrying the column name, so the caller learns
// which list was malformed.
template <class T> std::vector<T> jsonListColumn(const platform::sqlite::Row& row, std::string_view column) {
    std::string text = row.text(column);
    try {
        auto json = platform::parseJson(text);
        return platform::JsonValueReader(json).as<std::vector<T>>();
    } catch (const platform::JsonDecodeError& error) {
        throw platform::sqlite::DecodeError(std::string(column), error.what());
    }
}

} // namespace

platform::sqlite::ColumnMap toDatabaseRow(const ScheduleValue& s) {
    // Each string becomes a JSON string and each child id a JSON integer, ready for compact
    // serialization below.
    boost::json::array cameraNames(s.cameraNames.begin(), s.cameraNames.end());
    boost::json::array children(s.children.begin(), s.children.end());
    return {
        {"id", s.id},
        {"nvrId", std::int64_t{s.nvrId}},
        {"name", s.name},
        {"scheduleString", s.scheduleString},
        {"cameraNames", platform::serializeJson(cameraNames)},
        {"isOptional", std::int64_t{s.isOptional ? 1 : 0}},
        {"children", platform::serializeJson(children)},
    };
}

ScheduleValue scheduleValueFromRow(const platform::sqlite::Row& row) {
    ScheduleValue schedule(row.integer("id"), row.text("name"), row.text("scheduleString"),
                           jsonListColumn<std::string>(row, "cameraNames"), row.boolean("isOptional"),
                           jsonListColumn<std::int64_t>(row, "children"));
    // The stored column wins over the value the constructor derived from id, so a row whose two
    // ids disagree reads back as stored.
    schedule.nvrId = row.integer32("nvrId");
    return schedule;
}

} // namespace nvr
