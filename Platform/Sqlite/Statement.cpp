/*
 * Owns one prepared SQLite statement on a borrowed connection: it compiles exactly one statement,
 * binds Value parameters by position, steps through results and copies the current row into a Row.
 * A caller prepares, binds, steps until false, and may reset to run again. Each SQLite failure
 * becomes an Error whose message comes from the connection when one is given.
 */
#include "Platform/Sqlite/Statement.hpp"

#include <sqlite3.h>

#include <limits>

namespace platform::sqlite {

namespace {

// The connection's message describes the latest failure more precisely than the generic text for
// the code; without a connection only the code's text is available.
[[noreturn]] void fail(sqlite3* db, int code, std::string_view what) {
    std::string message(what);
    message += ": ";
    message += db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw Error(code, message);
}

} // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    // sqlite3_prepare_v2 takes the length as an int; passing the length explicitly also means the
    // text need not end in a NUL.
    if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw Error(SQLITE_TOOBIG, "SQL text too long");
    const char* tail = nullptr;
    int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (code != SQLITE_OK)
        fail(db, code, "prepare");
    // Text that is empty or holds only whitespace or comments compiles to no statement while still
    // returning SQLITE_OK.
    if (!stmt_)
        throw Error(SQLITE_MISUSE, "prepare: no statement in SQL text");
    // A second statement in the text would be silently ignored; refuse it instead.
    for (; tail && tail < sql.data() + sql.size(); ++tail) {
        // Only blanks and semicolons may follow the first statement, so a trailing comment is
        // refused too. The statement is finalized here because a throwing constructor never runs
        // the destructor.
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';') {
            sqlite3_finalize(stmt_);
            stmt_ = nullptr;
            throw Error(SQLITE_MISUSE, "prepare: more than one statement in SQL text");
        }
    }
}

// sqlite3_finalize does nothing for nullptr, the state after a move or a failed prepare.
Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) {
    other.stmt_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = other.db_;
        stmt_ = other.stmt_;
        other.stmt_ = nullptr;
    }
    return *this;
}

void Statement::bind(int index, const Value& value) {
    int code = SQLITE_OK;
    if (std::holds_alternative<Null>(value)) {
        code = sqlite3_bind_null(stmt_, index);
    } else if (auto* number = std::get_if<std::int64_t>(&value)) {
        code = sqlite3_bind_int64(stmt_, index, *number);
    } else if (auto* real = std::get_if<double>(&value)) {
        code = sqlite3_bind_double(stmt_, index, *real);
    } else if (auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes now, so value may be destroyed right after
        // bind; the explicit size keeps embedded NUL characters.
        code = sqlite3_bind_text64(stmt_, index, text->data(), text->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
        const auto& blob = std::get<Blob>(value);
        // SQLite reads a null pointer as NULL, so an empty BLOB needs a non-null one.
        static const std::uint8_t empty = 0;
        code = sqlite3_bind_blob64(stmt_, index, blob.empty() ? &empty : blob.data(), blob.size(), SQLITE_TRANSIENT);
    }
    // An index of 0 or above the statement's parameter count fails here with SQLITE_RANGE.
    if (code != SQLITE_OK)
        fail(db_, code, "bind");
}

void Statement::bindAll(const std::vector<Value>& values) {
    // The count must match exactly, so a missing or surplus value fails before anything is bound.
    if (values.size() != static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt_)))
        throw Error(SQLITE_RANGE, "bind: statement takes " + std::to_string(sqlite3_bind_parameter_count(stmt_)) +
                                      " parameters, " + std::to_string(values.size()) + " given");
    for (std::size_t i = 0; i < values.size(); ++i)
        bind(static_cast<int>(i + 1), values[i]);
}

void Statement::clearBindings() {
    // reset() keeps bindings; this sets every parameter back to NULL.
    sqlite3_clear_bindings(stmt_);
}

bool Statement::step() {
    // Any code other than ROW and DONE, such as SQLITE_BUSY or a constraint failure, throws.
    int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    fail(db_, code, "step");
}

void Statement::reset() {
    // Bindings survive the reset, so the statement can run again with the same values; the result
    // code is ignored.
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const {
    return sqlite3_column_count(stmt_);
}

Row Statement::row() const {
    // sqlite3_data_count is 0 when no row is current, so calling row() before step() or after it
    // returned false yields an empty Row.
    int count = sqlite3_data_count(stmt_);
    std::vector<std::string> names;
    std::vector<Value> values;
    names.reserve(count);
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
        const char* name = sqlite3_column_name(stmt_, i);
        names.emplace_back(name ? name : "");
        // Each Value takes the type SQLite reports for the column, so no conversion happens here.
        switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER:
            values.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt_, i)));
            break;
        case SQLITE_FLOAT:
            values.emplace_back(sqlite3_column_double(stmt_, i));
            break;
        case SQLITE_TEXT: {
            // The pointer is fetched before the byte count so the count measures the UTF-8 text
            // just produced; a null pointer yields an empty string.
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
            int size = sqlite3_column_bytes(stmt_, i);
            values.emplace_back(std::string(text ? text : "", text ? static_cast<std::size_t>(size) : 0));
            break;
        }
        case SQLITE_BLOB: {
            auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, i));
            int size = sqlite3_column_bytes(stmt_, i);
            // A zero-length BLOB can come back as a null pointer, hence an empty Blob.
            values.emplace_back(bytes ? Blob(bytes, bytes + size) : Blob{});
            break;
        }
        default:
            // Covers SQLITE_NULL.
            values.emplace_back(Null{});
        }
    }
    return Row(std::move(names), std::move(values));
}

} // namespace platform::sqlite
