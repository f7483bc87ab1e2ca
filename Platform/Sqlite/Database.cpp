/*
 * Wraps one SQLite connection: it opens the file with the chosen flags, closes it on destruction
 * or move-assignment, and runs SQL either whole through sqlite3_exec or one statement at a time
 * through Statement. insert and update build their SQL from quoted table and column names with one
 * ? placeholder per value, then bind the values in placeholder order, so values never enter the
 * SQL text. Each failure shown here becomes an Error carrying SQLite's result code.
 */
#include "Platform/Sqlite/Database.hpp"

#include <sqlite3.h>

#include <algorithm>

namespace platform::sqlite {

// Wraps the name in double quotes and doubles each quote inside it, so a"b becomes "a""b" and
// stays one identifier.
std::string quoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

Database::Database(const std::string& path, OpenOptions options) {
    // The connection is always read-write; the file is created only when options.create is set,
    // and SQLITE_OPEN_NOFOLLOW refuses a symbolic link when followSymlinks is false.
    const int flags = SQLITE_OPEN_READWRITE | (options.create ? SQLITE_OPEN_CREATE : 0) |
                      (options.followSymlinks ? 0 : SQLITE_OPEN_NOFOLLOW);
    int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (code != SQLITE_OK) {
        std::string message = "open: ";
        // SQLite may return a handle even when opening fails; its message is more specific than
        // the generic text for the code, and the handle must still be closed. sqlite3_close
        // accepts nullptr.
        message += db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
        sqlite3_close(db_);
        db_ = nullptr;
        throw Error(code, message);
    }
    // Extended codes make Error::code carry the detailed result, such as a specific constraint
    // kind, not only the primary code.
    sqlite3_extended_result_codes(db_, 1);
    // A zero or negative timeout leaves SQLite with no busy handler, so a locked database fails at
    // once with SQLITE_BUSY.
    if (options.busyTimeoutMilliseconds > 0)
        sqlite3_busy_timeout(db_, options.busyTimeoutMilliseconds);
}

Database::~Database() {
    // sqlite3_close_v2 defers the real close until every statement on this connection is
    // finalized, and does nothing for the nullptr left in a moved-from object.
    sqlite3_close_v2(db_);
}

Database::Database(Database&& other) noexcept : db_(other.db_) {
    other.db_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = other.db_;
        other.db_ = nullptr;
    }
    return *this;
}

void Database::execute(std::string_view sql) {
    std::string text(sql);
    char* error = nullptr;
    // sqlite3_exec runs every statement in the text in turn, unlike Statement, which refuses more
    // than one. The message it allocates must be released with sqlite3_free.
    int code = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (code != SQLITE_OK) {
        std::string message = "execute: ";
        message += error ? error : sqlite3_errstr(code);
        sqlite3_free(error);
        throw Error(code, message);
    }
}

// The Statement keeps the raw connection pointer, so the connection must stay open while the
// Statement is used.
Statement Database::prepare(std::string_view sql) {
    return Statement(db_, sql);
}

std::vector<Row> Database::fetchAll(std::string_view sql, const std::vector<Value>& parameters) {
    // bindAll throws when the number of values differs from the statement's parameter count; each
    // row is copied out before the next step replaces it.
    Statement statement(db_, sql);
    statement.bindAll(parameters);
    std::vector<Row> rows;
    while (statement.step())
        rows.push_back(statement.row());
    return rows;
}

void Database::insert(std::string_view table, const ColumnMap& columns) {
    if (columns.empty())
        throw Error(SQLITE_MISUSE, "insert: no columns");
    std::string sql = "INSERT INTO " + quoteIdentifier(table) + " (";
    std::string placeholders;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) {
            sql += ", ";
            placeholders += ", ";
        }
        sql += quoteIdentifier(columns[i].name);
        placeholders += '?';
    }
    // For table t and columns id, name this gives INSERT INTO "t" ("id", "name") VALUES (?, ?),
    // with id bound at 1 and name at 2.
    sql += ") VALUES (" + placeholders + ")";
    Statement statement(db_, sql);
    for (std::size_t i = 0; i < columns.size(); ++i)
        statement.bind(static_cast<int>(i + 1), columns[i].value);
    // A single step runs the INSERT; a failure such as a constraint conflict throws from step.
    statement.step();
}

std::int64_t Database::update(std::string_view table, const ColumnMap& columns,
                              const std::vector<std::string>& keyColumns) {
    std::vector<const Column*> assigned;
    std::vector<const Column*> keys;
    // Each key must have a value in columns; when a name occurs twice, the later Column wins
    // because the search keeps overwriting match.
    for (const auto& key : keyColumns) {
        const Column* match = nullptr;
        for (const auto& column : columns)
            if (column.name == key)
                match = &column;
        if (!match)
            throw Error(SQLITE_MISUSE, "update: key column \"" + key + "\" has no value");
        keys.push_back(match);
    }
    for (const auto& column : columns)
        if (std::find(keyColumns.begin(), keyColumns.end(), column.name) == keyColumns.end())
            assigned.push_back(&column);
    if (assigned.empty() || keys.empty())
        throw Error(SQLITE_MISUSE, "update: needs key columns and columns to set");

    // For columns id=1, name="x" and key id this builds UPDATE "t" SET "name" = ? WHERE "id" = ?,
    // binding name at 1 and id at 2: set values first, key values after, matching placeholder
    // order.
    std::string sql = "UPDATE " + quoteIdentifier(table) + " SET ";
    for (std::size_t i = 0; i < assigned.size(); ++i)
        sql += (i ? ", " : "") + quoteIdentifier(assigned[i]->name) + " = ?";
    sql += " WHERE ";
    for (std::size_t i = 0; i < keys.size(); ++i)
        sql += (i ? " AND " : "") + quoteIdentifier(keys[i]->name) + " = ?";
    Statement statement(db_, sql);
    int index = 1;
    for (const Column* column : assigned)
        statement.bind(index++, column->value);
    for (const Column* column : keys)
        statement.bind(index++, column->value);
    statement.step();
    // sqlite3_changes64 counts rows changed by the latest completed INSERT, UPDATE or DELETE on
    // this connection, here the UPDATE just run; no matching row gives 0.
    return changes();
}

std::int64_t Database::changes() const {
    return sqlite3_changes64(db_);
}

} // namespace platform::sqlite
