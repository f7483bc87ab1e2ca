#pragma once

#include "Platform/Sqlite/Row.hpp"
#include "Platform/Sqlite/Value.hpp"

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace platform::sqlite {

// A prepared statement. Values reach SQLite only through bind(), never through the SQL text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters count from 1, as in SQLite.
    void bind(int index, const Value& value);
    void bindAll(const std::vector<Value>& values);
    void clearBindings();

    // Runs to the next row: true while a row is available, false when the statement is done.
    bool step();
    void reset();

    // The current row, after step() returned true.
    Row row() const;
    int columnCount() const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace platform::sqlite
