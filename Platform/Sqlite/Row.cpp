/*
 * Stores one fetched row as parallel name and value vectors and decodes columns by name into C++
 * types. Required readers go through value(), which rejects missing and NULL columns, then accept
 * exactly one Value alternative; the optional readers let missing or NULL through as nothing. Each
 * decoding failure here is a DecodeError naming the column.
 */
#include "Platform/Sqlite/Row.hpp"

#include <limits>

namespace platform::sqlite {

namespace {

// Builds messages such as expected INTEGER, found REAL from kindName of the value actually stored.
[[noreturn]] void wrongKind(std::string_view column, std::string_view expected, const Value& found) {
    throw DecodeError(std::string(column),
                      "expected " + std::string(expected) + ", found " + std::string(kindName(found)));
}

} // namespace

Row::Row(std::vector<std::string> names, std::vector<Value> values)
    : names_(std::move(names)), values_(std::move(values)) {
    // find() pairs names_[i] with values_[i], so the vectors must match in length.
    if (names_.size() != values_.size())
        throw std::invalid_argument("sqlite::Row: names and values differ in number");
}

// Linear, case-sensitive search; with duplicate column names, as a join can produce, the first one
// wins.
const Value* Row::find(std::string_view column) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == column)
            return &values_[i];
    return nullptr;
}

const Value& Row::value(std::string_view column) const {
    const Value* found = find(column);
    if (!found)
        throw DecodeError(std::string(column), "missing column");
    // Missing and NULL get separate messages so a wrong query can be told apart from an absent
    // value.
    if (std::holds_alternative<Null>(*found))
        throw DecodeError(std::string(column), "NULL value");
    return *found;
}

std::int64_t Row::integer(std::string_view column) const {
    const Value& found = value(column);
    // Only INTEGER passes; a REAL 2.0 or a TEXT "2" is rejected, not converted.
    if (auto* number = std::get_if<std::int64_t>(&found))
        return *number;
    wrongKind(column, "INTEGER", found);
}

std::int32_t Row::integer32(std::string_view column) const {
    std::int64_t number = integer(column);
    // For example 3000000000 is a valid INTEGER but exceeds 2147483647, so it fails here rather
    // than wrapping.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        throw DecodeError(std::string(column), "integer " + std::to_string(number) + " does not fit 32 bits");
    return static_cast<std::int32_t>(number);
}

bool Row::boolean(std::string_view column) const {
    // 1, -1 and 7 are all true; only 0 is false.
    return integer(column) != 0;
}

std::string Row::text(std::string_view column) const {
    const Value& found = value(column);
    if (auto* string = std::get_if<std::string>(&found))
        return *string;
    wrongKind(column, "TEXT", found);
}

// The reference points into this Row and is valid only while the Row lives.
const Blob& Row::blob(std::string_view column) const {
    const Value& found = value(column);
    if (auto* bytes = std::get_if<Blob>(&found))
        return *bytes;
    wrongKind(column, "BLOB", found);
}

std::optional<std::int64_t> Row::optionalInteger(std::string_view column) const {
    const Value* found = find(column);
    // A column absent from the result is treated like NULL here, unlike the required readers.
    if (!found || std::holds_alternative<Null>(*found))
        return std::nullopt;
    if (auto* number = std::get_if<std::int64_t>(found))
        return *number;
    wrongKind(column, "INTEGER", *found);
}

std::optional<std::string> Row::optionalText(std::string_view column) const {
    const Value* found = find(column);
    if (!found || std::holds_alternative<Null>(*found))
        return std::nullopt;
    if (auto* string = std::get_if<std::string>(found))
        return *string;
    wrongKind(column, "TEXT", *found);
}

} // namespace platform::sqlite
