#include "Platform/Keychain/KeychainBackend.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::keychain::detail {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS items ("
                                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                " service TEXT NOT NULL,"
                                " account TEXT NOT NULL,"
                                " access_group TEXT NOT NULL,"
                                " synchronizable INTEGER NOT NULL,"
                                " accessible TEXT NOT NULL,"
                                " comment TEXT,"
                                " label TEXT,"
                                " data BLOB NOT NULL,"
                                " UNIQUE (service, account, access_group, synchronizable))";

// Only these fixed column names ever reach SQL text; every value is bound.
constexpr const char* kColumns = "id, service, account, access_group, synchronizable, accessible, comment, label, data";

struct Db {
    sqlite3* handle = nullptr;
    ~Db() {
        if (handle)
            sqlite3_close_v2(handle);
    }
};

struct Statement {
    sqlite3_stmt* handle = nullptr;
    ~Statement() {
        if (handle)
            sqlite3_finalize(handle);
    }
};

// A value bound to one placeholder.
using Value = std::variant<std::string, std::int64_t, const Bytes*>;

OSStatus statusFromSqlite(int code) {
    switch (code & 0xff) {
    case SQLITE_CONSTRAINT:
        return errSecDuplicateItem;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return errSecWrPerm;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return errSecInteractionNotAllowed;
    case SQLITE_CANTOPEN:
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return errSecNotAvailable;
    default:
        return errSecIO;
    }
}

// The store's directory must be a real directory of ours that nobody else can enter: it holds secrets.
OSStatus checkDirectory(const fs::path& directory) {
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0)
        return errno == ENOENT ? errSecItemNotFound : errSecNotAvailable;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return errSecNotAvailable;
    if ((info.st_mode & 0077) != 0 && ::chmod(directory.c_str(), 0700) != 0)
        return errSecNotAvailable;
    return errSecSuccess;
}

OSStatus createDirectory(const fs::path& directory) {
    std::error_code error;
    fs::create_directories(directory.parent_path(), error);
    if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
        return errno == EACCES || errno == EROFS ? errSecWrPerm : errSecNotAvailable;
    return checkDirectory(directory);
}

// Creates the database file with mode 0600 before SQLite sees it (SQLite would use the umask).
OSStatus createFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EACCES || errno == EROFS ? errSecWrPerm : errSecNotAvailable;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                    ((info.st_mode & 0077) == 0 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    return ok ? errSecSuccess : errSecNotAvailable;
}

// Opens the database. Without `create`, a store that does not exist yet reads as holding no item.
OSStatus open(const fs::path& path, bool create, Db& db) {
    if (auto status = create ? createDirectory(path.parent_path()) : checkDirectory(path.parent_path());
        status != errSecSuccess)
        return status;
    if (create) {
        if (auto status = createFile(path); status != errSecSuccess)
            return status;
    } else {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0)
            return errno == ENOENT ? errSecItemNotFound : errSecNotAvailable;
        if (!S_ISREG(info.st_mode))
            return errSecNotAvailable;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    if (int rc = sqlite3_open_v2(path.c_str(), &db.handle, flags, nullptr); rc != SQLITE_OK)
        return statusFromSqlite(rc);
    sqlite3_busy_timeout(db.handle, 5000);
    if (int rc = sqlite3_exec(db.handle, kSchema, nullptr, nullptr, nullptr); rc != SQLITE_OK)
        return statusFromSqlite(rc);
    return errSecSuccess;
}

OSStatus prepare(Db& db, const std::string& sql, const std::vector<Value>& values, Statement& statement) {
    if (int rc = sqlite3_prepare_v2(db.handle, sql.c_str(), -1, &statement.handle, nullptr); rc != SQLITE_OK)
        return statusFromSqlite(rc);
    int index = 1;
    for (const auto& value : values) {
        int rc = SQLITE_OK;
        if (auto text = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text(statement.handle, index, text->data(), static_cast<int>(text->size()),
                                   SQLITE_TRANSIENT);
        else if (auto number = std::get_if<std::int64_t>(&value))
            rc = sqlite3_bind_int64(statement.handle, index, *number);
        else {
            const Bytes& bytes = *std::get<const Bytes*>(value);
            // A zero-length blob must still be a blob, not NULL.
            static const std::uint8_t empty = 0;
            rc = sqlite3_bind_blob(statement.handle, index, bytes.empty() ? &empty : bytes.data(),
                                   static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK)
            return statusFromSqlite(rc);
        ++index;
    }
    return errSecSuccess;
}

// "WHERE" plus one "column = ?" per attribute the query sets.
std::string whereClause(const Attributes& query, std::vector<Value>& values) {
    std::string sql = " WHERE 1";
    auto add = [&](const char* column, Value value) {
        sql += std::string(" AND ") + column + " = ?";
        values.push_back(std::move(value));
    };
    if (query.service)
        add("service", *query.service);
    if (query.account)
        add("account", *query.account);
    if (query.accessGroup)
        add("access_group", *query.accessGroup);
    if (query.synchronizable)
        add("synchronizable", std::int64_t{*query.synchronizable ? 1 : 0});
    if (query.accessible)
        add("accessible", std::string(accessibilityName(*query.accessible)));
    if (query.comment)
        add("comment", *query.comment);
    if (query.label)
        add("label", *query.label);
    return sql;
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))) : std::string();
}

std::optional<std::string> optionalText(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return std::nullopt;
    return columnText(statement, column);
}

Item readItem(sqlite3_stmt* statement, bool withData) {
    Item item;
    item.attributes.service = columnText(statement, 1);
    item.attributes.account = columnText(statement, 2);
    item.attributes.accessGroup = columnText(statement, 3);
    item.attributes.synchronizable = sqlite3_column_int64(statement, 4) != 0;
    item.attributes.accessible = accessibilityFromName(columnText(statement, 5));
    item.attributes.comment = optionalText(statement, 6);
    item.attributes.label = optionalText(statement, 7);
    if (withData) {
        const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement, 8));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, 8));
        item.data = bytes ? Bytes(bytes, bytes + size) : Bytes();
    }
    return item;
}

struct Transaction {
    Db& db;
    bool done = false;
    ~Transaction() {
        if (!done)
            sqlite3_exec(db.handle, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    OSStatus commit() {
        done = true;
        int rc = sqlite3_exec(db.handle, "COMMIT", nullptr, nullptr, nullptr);
        return rc == SQLITE_OK ? errSecSuccess : statusFromSqlite(rc);
    }
};

OSStatus begin(Db& db) {
    int rc = sqlite3_exec(db.handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? errSecSuccess : statusFromSqlite(rc);
}

fs::path userDataHome() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".local/share";
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
        return fs::path(entry->pw_dir) / ".local/share";
    return fs::path("/nonexistent");
}

} // namespace

FileStore::FileStore(std::filesystem::path databasePath) : path_(std::move(databasePath)) {}

std::filesystem::path FileStore::defaultPath(Domain domain, KeychainKind keychain) {
    fs::path directory;
    if (const char* root = std::getenv("VANTORIX_KEYCHAIN_DIR"); root && *root)
        directory = fs::path(root) / (domain == Domain::system ? "system" : "user");
    else if (domain == Domain::system)
        directory = "/var/lib/vantorix/keychain";
    else
        directory = userDataHome() / "vantorix/keychain";
    return directory / (keychain == KeychainKind::dataProtection ? "data-protection.sqlite3" : "file-based.sqlite3");
}

OSStatus FileStore::add(const Attributes& attributes, const Bytes& data) {
    Db db;
    if (auto status = open(path_, true, db); status != errSecSuccess)
        return status;
    const Attributes item = completedForAdd(attributes);
    std::vector<Value> values{*item.service,
                              *item.account,
                              *item.accessGroup,
                              std::int64_t{*item.synchronizable ? 1 : 0},
                              std::string(accessibilityName(*item.accessible)),
                              &data};
    std::string sql = "INSERT INTO items (service, account, access_group, synchronizable, accessible, data, "
                      "comment, label) VALUES (?, ?, ?, ?, ?, ?, ";
    for (const auto* optional : {&item.comment, &item.label}) {
        if (*optional) {
            sql += "?";
            values.push_back(**optional);
        } else {
            sql += "NULL";
        }
        sql += optional == &item.comment ? ", " : ")";
    }
    Statement statement;
    if (auto status = prepare(db, sql, values, statement); status != errSecSuccess)
        return status;
    int rc = sqlite3_step(statement.handle);
    return rc == SQLITE_DONE ? errSecSuccess : statusFromSqlite(sqlite3_extended_errcode(db.handle));
}

CopyResult FileStore::copyMatching(const Attributes& query, const CopyOptions& options) {
    Db db;
    if (auto status = open(path_, false, db); status != errSecSuccess)
        return {status, {}};
    std::vector<Value> values;
    std::string sql = std::string("SELECT ") + kColumns + " FROM items" + whereClause(query, values) + " ORDER BY id";
    if (options.matchLimit == MatchLimit::one)
        sql += " LIMIT 1";
    Statement statement;
    if (auto status = prepare(db, sql, values, statement); status != errSecSuccess)
        return {status, {}};
    CopyResult result;
    int rc;
    while ((rc = sqlite3_step(statement.handle)) == SQLITE_ROW)
        result.items.push_back(readItem(statement.handle, options.returnData));
    if (rc != SQLITE_DONE)
        return {statusFromSqlite(rc), {}};
    if (result.items.empty())
        result.status = errSecItemNotFound;
    return result;
}

OSStatus FileStore::update(const Attributes& query, const Changes& changes) {
    Db db;
    if (auto status = open(path_, false, db); status != errSecSuccess)
        return status;
    if (auto status = begin(db); status != errSecSuccess)
        return status;
    Transaction transaction{db};

    std::vector<Value> values;
    std::string assignments;
    auto set = [&](const char* column, Value value) {
        assignments += assignments.empty() ? " SET " : ", ";
        assignments += std::string(column) + " = ?";
        values.push_back(std::move(value));
    };
    const Attributes& to = changes.attributes;
    if (to.service)
        set("service", *to.service);
    if (to.account)
        set("account", *to.account);
    if (to.accessGroup)
        set("access_group", *to.accessGroup);
    if (to.synchronizable)
        set("synchronizable", std::int64_t{*to.synchronizable ? 1 : 0});
    if (to.accessible)
        set("accessible", std::string(accessibilityName(*to.accessible)));
    if (to.comment)
        set("comment", *to.comment);
    if (to.label)
        set("label", *to.label);
    if (changes.data)
        set("data", &*changes.data);
    // An update that changes nothing still tells whether anything matched.
    if (assignments.empty())
        assignments = " SET id = id";
    const std::string sql = "UPDATE items" + assignments + whereClause(query, values);
    Statement statement;
    if (auto status = prepare(db, sql, values, statement); status != errSecSuccess)
        return status;
    if (sqlite3_step(statement.handle) != SQLITE_DONE)
        return statusFromSqlite(sqlite3_extended_errcode(db.handle));
    if (sqlite3_changes(db.handle) == 0)
        return errSecItemNotFound;
    return transaction.commit();
}

OSStatus FileStore::remove(const Attributes& query) {
    Db db;
    if (auto status = open(path_, false, db); status != errSecSuccess)
        return status;
    std::vector<Value> values;
    const std::string sql = "DELETE FROM items" + whereClause(query, values);
    Statement statement;
    if (auto status = prepare(db, sql, values, statement); status != errSecSuccess)
        return status;
    if (sqlite3_step(statement.handle) != SQLITE_DONE)
        return statusFromSqlite(sqlite3_extended_errcode(db.handle));
    return sqlite3_changes(db.handle) == 0 ? errSecItemNotFound : errSecSuccess;
}

} // namespace platform::keychain::detail
