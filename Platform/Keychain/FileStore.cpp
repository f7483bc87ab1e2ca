#include "Platform/Keychain/KeychainBackend.hpp"

#include "Platform/Sqlite/Database.hpp"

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
using sqlite::Database;
using sqlite::Value;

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

// Makes the missing folders of `directory` (itself included) with mode 0700 whatever the umask is: under a
// umask of 000 a parent made 0777 would let another local user swap the keychain folder.
OSStatus createDirectory(const fs::path& directory) {
    std::vector<fs::path> missing;
    for (fs::path p = directory; !p.empty(); p = p.parent_path()) {
        struct stat info {};
        if (::lstat(p.c_str(), &info) == 0)
            break;
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        if (::mkdir(p->c_str(), 0700) != 0) {
            if (errno != EEXIST)
                return errno == EACCES || errno == EROFS ? errSecWrPerm : errSecNotAvailable;
            continue; // made by someone else meanwhile; checkDirectory judges the last one
        }
        // mkdir applies the umask, which may take away the owner's own rights.
        if (::chmod(p->c_str(), 0700) != 0)
            return errSecNotAvailable;
    }
    return checkDirectory(directory);
}

// Creates the database file with mode 0600 before SQLite sees it (SQLite would use the umask). O_NONBLOCK
// keeps a FIFO in its place from blocking the open for ever; fstat then refuses anything but a file.
OSStatus createFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0)
        return errno == EACCES || errno == EROFS ? errSecWrPerm : errSecNotAvailable;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
                    ((info.st_mode & 0777) == 0600 || ::fchmod(fd, 0600) == 0);
    ::close(fd);
    return ok ? errSecSuccess : errSecNotAvailable;
}

// A damaged file can hold an index that no longer matches its table: a lookup through it answers with another
// item's row, and an update or a removal reaches another item. Only SQLite's full check finds that, and a
// store holds few items, so every opening runs it. What it finds counts as the damage SQLite reports itself.
void checkIntact(Database& db) {
    auto statement = db.prepare("PRAGMA integrity_check(1)");
    const std::string verdict = statement.step() ? statement.row().text("integrity_check") : std::string();
    if (verdict != "ok")
        throw sqlite::Error(SQLITE_CORRUPT, "the store file is damaged: " + verdict);
}

// Opens the database. Without `create`, a store that does not exist yet reads as holding no item.
OSStatus open(const fs::path& path, bool create, std::optional<Database>& db) {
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
    db.emplace(path.string(),
               sqlite::OpenOptions{.create = false, .followSymlinks = false, .busyTimeoutMilliseconds = 5000});
    checkIntact(*db);
    db->execute(kSchema);
    return errSecSuccess;
}

// Runs one operation on the store; every failure becomes a status, as keychain callers expect nothing else. A
// row that cannot be read as an item (a damaged or foreign file) is a decode failure.
template <class F> OSStatus guarded(F&& operation) {
    try {
        return operation();
    } catch (const sqlite::Error& e) {
        return statusFromSqlite(e.code());
    } catch (const sqlite::DecodeError&) {
        return errSecDecode;
    } catch (const std::exception&) {
        return errSecIO;
    }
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

// Every column holds only what add and update write, so that any other value (a damaged or foreign file) reads as a
// decode failure instead of an item that differs from the row: no accessibility, a flag that queries do not
// match, an empty secret.
Item readItem(const sqlite::Row& row, bool withData) {
    Item item;
    item.attributes.service = row.text("service");
    item.attributes.account = row.text("account");
    item.attributes.accessGroup = row.text("access_group");
    const std::int64_t synchronizable = row.integer("synchronizable");
    if (synchronizable != 0 && synchronizable != 1)
        throw sqlite::DecodeError("synchronizable", "neither 0 nor 1: " + std::to_string(synchronizable));
    item.attributes.synchronizable = synchronizable == 1;
    item.attributes.accessible = accessibilityFromName(row.text("accessible"));
    if (!item.attributes.accessible)
        throw sqlite::DecodeError("accessible", "not the name of an accessibility");
    item.attributes.comment = row.optionalText("comment");
    item.attributes.label = row.optionalText("label");
    if (withData)
        item.data = row.blob("data");
    return item;
}

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without a commit.
class Transaction {
public:
    explicit Transaction(Database& db) : db_(db) { db_.execute("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_)
            sqlite3_exec(db_.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        db_.execute("COMMIT");
        done_ = true;
    }

private:
    Database& db_;
    bool done_ = false;
};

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
    return guarded([&] {
        std::optional<Database> db;
        if (auto status = open(path_, true, db); status != errSecSuccess)
            return status;
        const Attributes item = completedForAdd(attributes);
        std::vector<Value> values{*item.service,
                                  *item.account,
                                  *item.accessGroup,
                                  std::int64_t{*item.synchronizable ? 1 : 0},
                                  std::string(accessibilityName(*item.accessible)),
                                  sqlite::Blob(data),
                                  item.comment ? Value(*item.comment) : Value(sqlite::Null{}),
                                  item.label ? Value(*item.label) : Value(sqlite::Null{})};
        auto statement = db->prepare("INSERT INTO items (service, account, access_group, synchronizable, accessible, "
                                     "data, comment, label) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        statement.bindAll(values);
        statement.step();
        return errSecSuccess;
    });
}

CopyResult FileStore::copyMatching(const Attributes& query, const CopyOptions& options) {
    CopyResult result;
    result.status = guarded([&] {
        std::optional<Database> db;
        if (auto status = open(path_, false, db); status != errSecSuccess)
            return status;
        std::vector<Value> values;
        std::string sql =
            std::string("SELECT ") + kColumns + " FROM items" + whereClause(query, values) + " ORDER BY id";
        if (options.matchLimit == MatchLimit::one)
            sql += " LIMIT 1";
        auto statement = db->prepare(sql);
        statement.bindAll(values);
        while (statement.step())
            result.items.push_back(readItem(statement.row(), options.returnData));
        return result.items.empty() ? errSecItemNotFound : errSecSuccess;
    });
    if (result.status != errSecSuccess)
        result.items.clear();
    return result;
}

OSStatus FileStore::update(const Attributes& query, const Changes& changes) {
    return guarded([&] {
        std::optional<Database> db;
        if (auto status = open(path_, false, db); status != errSecSuccess)
            return status;
        Transaction transaction(*db);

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
            set("data", sqlite::Blob(*changes.data));
        // An update that changes nothing still tells whether anything matched.
        if (assignments.empty())
            assignments = " SET id = id";
        auto statement = db->prepare("UPDATE items" + assignments + whereClause(query, values));
        statement.bindAll(values);
        statement.step();
        if (db->changes() == 0)
            return errSecItemNotFound;
        transaction.commit();
        return errSecSuccess;
    });
}

OSStatus FileStore::remove(const Attributes& query) {
    return guarded([&] {
        std::optional<Database> db;
        if (auto status = open(path_, false, db); status != errSecSuccess)
            return status;
        std::vector<Value> values;
        auto statement = db->prepare("DELETE FROM items" + whereClause(query, values));
        statement.bindAll(values);
        statement.step();
        return db->changes() == 0 ? errSecItemNotFound : errSecSuccess;
    });
}

} // namespace platform::keychain::detail
