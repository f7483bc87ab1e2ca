#pragma once

// Plain SQLite values as the row mappings see them, and the errors of the SQLite layer.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::sqlite {

using Blob = std::vector<std::uint8_t>;
struct Null {
    friend bool operator==(Null, Null) = default;
};
using Value = std::variant<Null, std::int64_t, double, std::string, Blob>;

// One column of a row being written; the column name is always one of our constants, never outside input.
struct Column {
    std::string name;
    Value value;
    friend bool operator==(const Column&, const Column&) = default;
};
// The columns of a row in the order they are written.
using ColumnMap = std::vector<Column>;

// A failure reported by SQLite itself (open, prepare, bind, step).
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// A row that cannot be read as a record: a missing or NULL column, or a value of the wrong kind.
class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string column, const std::string& problem)
        : std::runtime_error("column \"" + column + "\": " + problem), column_(std::move(column)) {}
    const std::string& column() const { return column_; }

private:
    std::string column_;
};

// The kind of a value for messages: "NULL", "INTEGER", "REAL", "TEXT" or "BLOB".
std::string_view kindName(const Value& value);

} // namespace platform::sqlite
