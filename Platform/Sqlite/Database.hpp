#pragma once

#include "Platform/Sqlite/Row.hpp"
#include "Platform/Sqlite/Statement.hpp"
#include "Platform/Sqlite/Value.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace platform::sqlite {

// Puts a table or column name in double quotes for SQL text. Only our own constant names go through it;
// outside values are always bound.
std::string quoteIdentifier(std::string_view name);

struct OpenOptions {
    bool create = true;              // make the file when it is missing (else opening fails with SQLITE_CANTOPEN)
    bool followSymlinks = true;      // false: a symbolic link as the file fails to open
    int busyTimeoutMilliseconds = 0; // how long a statement waits for another connection's lock
};

// An open SQLite connection. Like SQLite's own handle, one Database is used from one thread at a time.
class Database {
public:
    // ":memory:" opens a private in-memory database.
    explicit Database(const std::string& path = ":memory:", OpenOptions options = {});
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL text that contains no outside values (schemas, fixed statements).
    void execute(std::string_view sql);
    Statement prepare(std::string_view sql);

    // Every row of a statement with its parameters bound in order.
    std::vector<Row> fetchAll(std::string_view sql, const std::vector<Value>& parameters = {});

    // A plain INSERT of the columns; a constraint conflict fails with Error.
    void insert(std::string_view table, const ColumnMap& columns);
    // A plain UPDATE of the row whose key columns equal their values in `columns`; the other columns are
    // set. Returns the number of rows changed.
    std::int64_t update(std::string_view table, const ColumnMap& columns, const std::vector<std::string>& keyColumns);

    std::int64_t changes() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

} // namespace platform::sqlite
