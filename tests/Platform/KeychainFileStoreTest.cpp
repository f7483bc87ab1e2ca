/*
 * Exercises addItem, copyMatching, updateItems and deleteItems against the file backend, which
 * environment variables point at a fresh temporary directory for every test. The store keeps one
 * SQLite database per domain and keychain kind under user or system subdirectories. The tests pin
 * down matching rules, identity and duplicate checks, verbatim storage, and file modes under any
 * umask. They also show that odd or broken files give a status instead of blocking or throwing. A
 * failing backend chosen through the environment returns a configured status for configured
 * operations, and raw edits of database bytes show that on-disk damage is errSecNotAvailable while
 * wrongly typed values are errSecDecode.
 */
#include "Platform/Keychain/Keychain.hpp"

#include "Platform/Sqlite/Database.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <sys/stat.h>

namespace kc = platform::keychain;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

// Copies text into key data byte for byte, embedded NUL included, since the view carries its own
// length.
kc::Bytes bytes(std::string_view text) {
    return kc::Bytes(text.begin(), text.end());
}

// Names one item by service and account; domain and keychain default to the user file-based store
// that most tests use.
kc::Query itemQuery(std::string service, std::string account, kc::Domain domain = kc::Domain::user,
                    kc::KeychainKind keychain = kc::KeychainKind::fileBased) {
    kc::Query query;
    query.domain = domain;
    query.keychain = keychain;
    query.attributes.service = std::move(service);
    query.attributes.account = std::move(account);
    return query;
}

// Uses lstat, so a symlink's own mode would be read rather than its target's; the mask keeps
// permission, setuid, setgid and sticky bits and drops the file type.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Every test gets its own file store root.
class KeychainFileStoreTest : public ::testing::Test {
protected:
    // Declared first so it is built before dir reads its path and destroyed only after every
    // variable has been restored.
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    // Both failure settings start as std::nullopt; the failing-backend test sets them inside
    // nested scopes.
    ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};

    // Lists every match. A not-found status yields an empty list, and any other non-success fails
    // the calling test but still returns the items.
    static std::vector<kc::Item> all(kc::Query query, bool withData = true) {
        auto result = kc::copyMatching(query, {.returnData = withData, .matchLimit = kc::MatchLimit::all});
        if (result.status == kc::errSecItemNotFound)
            return {};
        EXPECT_EQ(result.status, kc::errSecSuccess);
        return result.items;
    }
};

// An item added with only service and account comes back with access group "", accessibility
// whenUnlocked and synchronizable false filled in.
TEST_F(KeychainFileStoreTest, AddedItemReadsBackWithDefaultsFilledIn) {
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("secret")), kc::errSecSuccess);

    auto result = kc::copyMatching(itemQuery("svc", "acct"), {.returnData = true});
    ASSERT_EQ(result.status, kc::errSecSuccess);
    ASSERT_EQ(result.items.size(), 1u);
    kc::Attributes expected;
    expected.service = "svc";
    expected.account = "acct";
    expected.accessGroup = "";
    expected.accessible = kc::Accessibility::whenUnlocked;
    expected.synchronizable = false;
    EXPECT_EQ(result.items[0].attributes, expected);
    EXPECT_EQ(result.items[0].data, bytes("secret"));
}

TEST_F(KeychainFileStoreTest, DataIsReturnedOnlyWhenAskedFor) {
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("secret")), kc::errSecSuccess);
    // Without returnData the item is found, but its data stays empty.
    auto result = kc::copyMatching(itemQuery("svc", "acct"));
    ASSERT_EQ(result.status, kc::errSecSuccess);
    EXPECT_FALSE(result.items.at(0).data.has_value());
}

// Reads, updates and deletes on an empty root must not create the user directory, and once an
// unrelated item exists the same calls still report not found.
TEST_F(KeychainFileStoreTest, MissingItemsReportNotFoundWithoutCreatingTheStore) {
    EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecItemNotFound);
    EXPECT_EQ(kc::updateItems(itemQuery("svc", "acct"), {.data = bytes("x")}), kc::errSecItemNotFound);
    EXPECT_EQ(kc::deleteItems(itemQuery("svc", "acct")), kc::errSecItemNotFound);
    EXPECT_FALSE(std::filesystem::exists(root.path() / "user"));

    ASSERT_EQ(kc::addItem(itemQuery("other", "acct"), bytes("x")), kc::errSecSuccess);
    EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecItemNotFound);
    EXPECT_EQ(kc::updateItems(itemQuery("svc", "acct"), {.data = bytes("y")}), kc::errSecItemNotFound);
    EXPECT_EQ(kc::deleteItems(itemQuery("svc", "acct")), kc::errSecItemNotFound);
}

TEST_F(KeychainFileStoreTest, SameIdentityIsADuplicateWhileAnyIdentityAttributeDiffering) {
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("one")), kc::errSecSuccess);
    // Accessibility, comment and label are not part of an item's identity.
    auto again = itemQuery("svc", "acct");
    again.attributes.comment = "c";
    again.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    EXPECT_EQ(kc::addItem(again, bytes("two")), kc::errSecDuplicateItem);

    struct Case {
        const char* name;
        std::function<void(kc::Query&)> change;
    };
    const std::vector<Case> distinct{
        {"other account", [](kc::Query& q) { q.attributes.account = "acct2"; }},
        {"other service", [](kc::Query& q) { q.attributes.service = "svc2"; }},
        {"access group", [](kc::Query& q) { q.attributes.accessGroup = "group"; }},
        {"synchronizable", [](kc::Query& q) { q.attributes.synchronizable = true; }},
        {"data-protection keychain", [](kc::Query& q) { q.keychain = kc::KeychainKind::dataProtection; }},
        {"system domain", [](kc::Query& q) { q.domain = kc::Domain::system; }},
    };
    // Each case changes one identity attribute away from the first item, so every add succeeds.
    for (const auto& c : distinct) {
        SCOPED_TRACE(c.name);
        auto query = itemQuery("svc", "acct");
        c.change(query);
        EXPECT_EQ(kc::addItem(query, bytes("three")), kc::errSecSuccess);
    }
    // The query leaves access group and synchronizable unset, so it matches several of the items;
    // results come in add order, so the first is the original with data "one".
    EXPECT_EQ(all(itemQuery("svc", "acct")).at(0).data, bytes("one"));
}

TEST_F(KeychainFileStoreTest, QueriesMatchExactlyTheAttributesTheySet) {
    auto first = itemQuery("svc", "alice");
    first.attributes.comment = "note";
    first.attributes.label = "Label";
    first.attributes.accessGroup = "group";
    first.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    first.attributes.synchronizable = true;
    ASSERT_EQ(kc::addItem(first, bytes("1")), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(itemQuery("svc", "bob"), bytes("2")), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(itemQuery("svc.prefix", "alice"), bytes("3")), kc::errSecSuccess);

    struct Case {
        const char* name;
        kc::Attributes query;
        std::vector<std::string> data;
    };
    // Builds an Attributes value from a lambda so each case sets only the fields it names; unset
    // fields match anything.
    auto attrs = [](auto fill) {
        kc::Attributes a;
        fill(a);
        return a;
    };
    // Item 1 sets every optional attribute, and items 2 and 3 take the defaults. So the empty
    // access group, whenUnlocked and non-synchronizable cases match 2 and 3 through their stored
    // defaults, always listed in add order.
    const std::vector<Case> cases{
        {"nothing set matches all", {}, {"1", "2", "3"}},
        {"service", attrs([](auto& a) { a.service = "svc"; }), {"1", "2"}},
        {"service is not a prefix match", attrs([](auto& a) { a.service = "sv"; }), {}},
        {"service is case-sensitive", attrs([](auto& a) { a.service = "SVC"; }), {}},
        {"account", attrs([](auto& a) { a.account = "alice"; }), {"1", "3"}},
        {"comment", attrs([](auto& a) { a.comment = "note"; }), {"1"}},
        {"label", attrs([](auto& a) { a.label = "Label"; }), {"1"}},
        {"access group", attrs([](auto& a) { a.accessGroup = "group"; }), {"1"}},
        {"empty access group", attrs([](auto& a) { a.accessGroup = ""; }), {"2", "3"}},
        {"accessibility", attrs([](auto& a) { a.accessible = kc::Accessibility::afterFirstUnlock; }), {"1"}},
        {"default accessibility", attrs([](auto& a) { a.accessible = kc::Accessibility::whenUnlocked; }), {"2", "3"}},
        {"synchronizable", attrs([](auto& a) { a.synchronizable = true; }), {"1"}},
        {"not synchronizable", attrs([](auto& a) { a.synchronizable = false; }), {"2", "3"}},
        {"one attribute differs",
         attrs([](auto& a) {
             a.service = "svc";
             a.account = "alice";
             a.comment = "other";
         }),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default Query finds the three items, so its domain and keychain are the ones itemQuery
        // defaults to.
        kc::Query query;
        query.attributes = c.query;
        std::vector<std::string> found;
        for (const auto& item : all(query))
            found.emplace_back(item.data->begin(), item.data->end());
        EXPECT_EQ(found, c.data);
    }
}

// Accounts are added as c, a, b, so getting c as the single match shows that add order decides,
// not sorting.
TEST_F(KeychainFileStoreTest, MatchLimitOneReturnsTheFirstAddedItem) {
    for (const char* account : {"c", "a", "b"})
        ASSERT_EQ(kc::addItem(itemQuery("svc", account), bytes(account)), kc::errSecSuccess);
    kc::Query query;
    query.attributes.service = "svc";
    auto one = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::one});
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].attributes.account, "c");
    EXPECT_EQ(all(query).size(), 3u);
}

// Changes holds only what to set: data alone leaves the comment alone, and attributes alone leave
// the data.
TEST_F(KeychainFileStoreTest, UpdateChangesOnlyWhatItSets) {
    auto item = itemQuery("svc", "acct");
    item.attributes.comment = "keep me";
    ASSERT_EQ(kc::addItem(item, bytes("old")), kc::errSecSuccess);

    ASSERT_EQ(kc::updateItems(itemQuery("svc", "acct"), {.data = bytes("new")}), kc::errSecSuccess);
    auto items = all(itemQuery("svc", "acct"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, bytes("new"));
    EXPECT_EQ(items[0].attributes.comment, "keep me");

    kc::Changes changes;
    changes.attributes.comment = "changed";
    changes.attributes.label = "label";
    ASSERT_EQ(kc::updateItems(itemQuery("svc", "acct"), changes), kc::errSecSuccess);
    items = all(itemQuery("svc", "acct"));
    EXPECT_EQ(items.at(0).data, bytes("new"));
    EXPECT_EQ(items.at(0).attributes.comment, "changed");
    EXPECT_EQ(items.at(0).attributes.label, "label");
}

// Renaming a to b collides with b, and renaming both to c would give two items one identity.
// Neither update writes anything, so a keeps its account and its data "1".
TEST_F(KeychainFileStoreTest, UpdateIntoAnotherItemsIdentityIsADuplicateAndChangesNothing) {
    ASSERT_EQ(kc::addItem(itemQuery("svc", "a"), bytes("1")), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(itemQuery("svc", "b"), bytes("2")), kc::errSecSuccess);

    kc::Changes rename;
    rename.attributes.account = "b";
    rename.data = bytes("changed");
    EXPECT_EQ(kc::updateItems(itemQuery("svc", "a"), rename), kc::errSecDuplicateItem);

    // Both matched items would end up with one identity.
    kc::Query both;
    both.attributes.service = "svc";
    kc::Changes merge;
    merge.attributes.account = "c";
    EXPECT_EQ(kc::updateItems(both, merge), kc::errSecDuplicateItem);

    auto items = all(both);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].attributes.account, "a");
    EXPECT_EQ(items[0].data, bytes("1"));
    EXPECT_EQ(items[1].attributes.account, "b");
}

// The second delete finds nothing left under svc, and the item under service keep survives.
TEST_F(KeychainFileStoreTest, DeleteRemovesEveryMatchingItemAndNothingElse) {
    for (const char* account : {"a", "b"})
        ASSERT_EQ(kc::addItem(itemQuery("svc", account), bytes("x")), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(itemQuery("keep", "a"), bytes("y")), kc::errSecSuccess);
    kc::Query query;
    query.attributes.service = "svc";
    EXPECT_EQ(kc::deleteItems(query), kc::errSecSuccess);
    EXPECT_EQ(kc::deleteItems(query), kc::errSecItemNotFound);
    kc::Query everything;
    EXPECT_EQ(all(everything).size(), 1u);
}

// Values hold quotes, SQL text, wildcard characters, an embedded NUL, multi-byte bytes and the
// empty string. Each one fills every text attribute and the data, must read back unchanged through
// an exact query, and is deleted before the next value so matches never overlap.
TEST_F(KeychainFileStoreTest, ValuesAreStoredVerbatim) {
    const std::vector<std::string> values{
        "it's",
        "\"double\"",
        "x'); DROP TABLE items; --",
        "a = ? OR 1=1",
        "100% _wild_ *",
        std::string("nul\0byte", 8),
        "\xF0\x9F\x94\x91 keys",
        "",
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& value = values[i];
        auto item = itemQuery(value, value);
        item.attributes.comment = value;
        item.attributes.label = value;
        item.attributes.accessGroup = value;
        ASSERT_EQ(kc::addItem(item, bytes(value)), kc::errSecSuccess);
        auto found = all(item);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].attributes.service, value);
        EXPECT_EQ(found[0].attributes.account, value);
        EXPECT_EQ(found[0].attributes.comment, value);
        EXPECT_EQ(found[0].attributes.label, value);
        EXPECT_EQ(found[0].data, bytes(value));
        ASSERT_EQ(kc::deleteItems(item), kc::errSecSuccess);
    }
}

// All 256 byte values in order.
TEST_F(KeychainFileStoreTest, BinaryDataRoundTrips) {
    kc::Bytes data;
    for (int i = 0; i < 256; ++i)
        data.push_back(static_cast<std::uint8_t>(i));
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), data), kc::errSecSuccess);
    EXPECT_EQ(all(itemQuery("svc", "acct")).at(0).data, data);
}

// With umask 0, new files would take whatever mode the store passes, so 0700 and 0600 here must
// come from the store itself.
TEST_F(KeychainFileStoreTest, StoreDirectoriesAre0700AndDatabasesAre0600WhateverTheUmask) {
    const mode_t previous = ::umask(0);
    // The deleter ignores its pointer; the unique_ptr exists only so the umask is restored however
    // the test returns.
    const auto restore = std::unique_ptr<void, std::function<void(void*)>>(reinterpret_cast<void*>(1),
                                                                           [&](void*) { ::umask(previous); });
    struct Case {
        kc::Domain domain;
        kc::KeychainKind keychain;
        const char* directory;
        const char* file;
    };
    // Four domain and keychain pairs map onto two directories and two file names.
    const std::vector<Case> cases{
        {kc::Domain::user, kc::KeychainKind::fileBased, "user", "file-based.sqlite3"},
        {kc::Domain::user, kc::KeychainKind::dataProtection, "user", "data-protection.sqlite3"},
        {kc::Domain::system, kc::KeychainKind::fileBased, "system", "file-based.sqlite3"},
        {kc::Domain::system, kc::KeychainKind::dataProtection, "system", "data-protection.sqlite3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.directory) + "/" + c.file);
        ASSERT_EQ(kc::addItem(itemQuery("svc", "acct", c.domain, c.keychain), bytes("x")), kc::errSecSuccess);
        EXPECT_EQ(modeOf(root.path() / c.directory), 0700u);
        EXPECT_EQ(modeOf(root.path() / c.directory / c.file), 0600u);
    }
    // Each domain and keychain is a store of its own: four adds, one item in each.
    for (const auto& c : cases) {
        auto found =
            kc::copyMatching(itemQuery("svc", "acct", c.domain, c.keychain), {.matchLimit = kc::MatchLimit::all});
        EXPECT_EQ(found.items.size(), 1u);
    }
}

TEST_F(KeychainFileStoreTest, ParentFoldersMadeForTheStoreAre0700WhateverTheUmask) {
    const mode_t previous = ::umask(0);
    const auto restore = std::unique_ptr<void, std::function<void(void*)>>(reinterpret_cast<void*>(1),
                                                                           [&](void*) { ::umask(previous); });
    // Points the store at a root two levels below the temporary directory that does not exist yet,
    // so the store has to create a, b and user.
    ScopedEnvironment nested{"VANTORIX_KEYCHAIN_DIR", (root.path() / "a" / "b").string()};
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecSuccess);
    EXPECT_EQ(modeOf(root.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(root.path() / "a" / "b"), 0700u);
    EXPECT_EQ(modeOf(root.path() / "a" / "b" / "user"), 0700u);
    // A umask that takes the owner's own rights does not stop the store either.
    ::umask(0277);
    // Under umask 0277 the owner loses write and execute, yet the folders and file the store
    // creates must still end up 0700 and 0600.
    ScopedEnvironment other{"VANTORIX_KEYCHAIN_DIR", (root.path() / "c" / "d").string()};
    ::umask(0277);
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecSuccess);
    EXPECT_EQ(modeOf(root.path() / "c"), 0700u);
    EXPECT_EQ(modeOf(root.path() / "c" / "d" / "user" / "file-based.sqlite3"), 0600u);
}

// Opening a FIFO for reading blocks until a writer appears, so a FIFO in place of the database
// must yield errSecNotAvailable rather than a hang.
TEST_F(KeychainFileStoreTest, StoreFileThatIsAFifoIsUnavailableInsteadOfBlocking) {
    std::filesystem::create_directories(root.path() / "user");
    ::chmod((root.path() / "user").c_str(), 0700);
    ASSERT_EQ(::mkfifo((root.path() / "user" / "file-based.sqlite3").c_str(), 0600), 0);
    EXPECT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecNotAvailable);
    EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecNotAvailable);
}

// Service "A" and "A" followed by NUL and "B" stay separate items, so the update and delete of the
// longer value leave the shorter one untouched.
TEST_F(KeychainFileStoreTest, ValuesWithANulByteAreItemsOfTheirOwn) {
    const std::string a = "A";
    const std::string aNulB("A\0B", 3);
    ASSERT_EQ(kc::addItem(itemQuery(a, "acct"), bytes("first")), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(itemQuery(aNulB, "acct"), bytes("second")), kc::errSecSuccess);
    ASSERT_EQ(kc::updateItems(itemQuery(aNulB, "acct"), {.data = bytes("changed")}), kc::errSecSuccess);
    EXPECT_EQ(all(itemQuery(a, "acct")).at(0).data, bytes("first"));
    EXPECT_EQ(all(itemQuery(aNulB, "acct")).at(0).attributes.service, aNulB);
    ASSERT_EQ(kc::deleteItems(itemQuery(aNulB, "acct")), kc::errSecSuccess);
    EXPECT_EQ(all(itemQuery(a, "acct")).size(), 1u);
    EXPECT_EQ(all(itemQuery(aNulB, "acct")).size(), 0u);
}

// A store directory left at 0755 is narrowed to 0700 on the next add.
TEST_F(KeychainFileStoreTest, LooseStoreDirectoryIsTightenedBeforeUse) {
    std::filesystem::create_directories(root.path() / "user");
    ::chmod((root.path() / "user").c_str(), 0755);
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecSuccess);
    EXPECT_EQ(modeOf(root.path() / "user"), 0700u);
}

// A regular file where the user directory belongs makes both adds and reads unavailable.
TEST_F(KeychainFileStoreTest, StoreThatIsNotADirectoryIsUnavailable) {
    std::ofstream(root.path() / "user") << "not a directory";
    EXPECT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecNotAvailable);
    EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecNotAvailable);
}

TEST_F(KeychainFileStoreTest, FailingBackendReturnsTheChosenStatusForTheChosenOperations) {
    ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecSuccess);
    ScopedEnvironment failing{"VANTORIX_KEYCHAIN_BACKEND", "failing"};
    {
        // Default: everything fails with "no keychain available".
        EXPECT_EQ(kc::addItem(itemQuery("svc", "b"), bytes("x")), kc::errSecNotAvailable);
        EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecNotAvailable);
        EXPECT_EQ(kc::updateItems(itemQuery("svc", "acct"), {.data = bytes("y")}), kc::errSecNotAvailable);
        EXPECT_EQ(kc::deleteItems(itemQuery("svc", "acct")), kc::errSecNotAvailable);
    }
    {
        // -25308 is expected back as errSecInteractionNotAllowed, and only add and delete are made
        // to fail.
        ScopedEnvironment status{"VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308"};
        ScopedEnvironment operations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "add,delete"};
        EXPECT_EQ(kc::addItem(itemQuery("svc", "b"), bytes("x")), kc::errSecInteractionNotAllowed);
        EXPECT_EQ(kc::deleteItems(itemQuery("svc", "acct")), kc::errSecInteractionNotAllowed);
        // The rest reaches the file store.
        EXPECT_EQ(kc::copyMatching(itemQuery("svc", "acct")).status, kc::errSecSuccess);
        EXPECT_EQ(kc::updateItems(itemQuery("svc", "acct"), {.data = bytes("y")}), kc::errSecSuccess);
    }
    // Back on the file backend, the update made while only add and delete were failing is visible
    // as data "y".
    ScopedEnvironment fileAgain{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    auto items = all(itemQuery("svc", "acct"));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, bytes("y"));
}

// Rewrites the record of the first row of the items table, as damage on disk would: `change` gets the column
// types (one per column, in table order) and the values after them.
void damageFirstItemsRow(
    const std::filesystem::path& file,
    const std::function<void(std::span<std::uint8_t> types, std::span<std::uint8_t> values)>& change) {
    // The items table's root page number comes from sqlite_master; that database handle is closed
    // before the raw bytes are rewritten.
    std::int64_t rootPage = 0;
    {
        platform::sqlite::Database db(file.string());
        auto statement = db.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'items'");
        ASSERT_TRUE(statement.step());
        rootPage = statement.row().integer("rootpage");
    }
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    // Reads the whole file into memory; the edited copy is written back over it from offset 0.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // Big-endian 16-bit read, the byte order the SQLite file format uses for header fields.
    auto be16 = [&](std::size_t at) { return std::size_t{bytes.at(at)} << 8 | bytes.at(at + 1); };
    // A varint continues while the high bit is set; only where it ends is needed here.
    auto skipVarint = [&](std::size_t at) {
        while (bytes.at(at) & 0x80)
            ++at;
        return at + 1;
    };
    // The page size sits at file offset 16, and in the SQLite format the value 1 stands for 65536.
    const std::size_t pageSize = be16(16) == 1 ? 65536 : be16(16);
    // Pages are numbered from 1, so page n starts at (n - 1) times the page size.
    const std::size_t page = static_cast<std::size_t>(rootPage - 1) * pageSize;
    // 0x0D marks a leaf table page, whose cells hold rows directly.
    ASSERT_EQ(bytes.at(page), 0x0D) << "the items table fits one leaf page";
    ASSERT_GE(be16(page + 3), 1u);
    // On a leaf page the cell pointer array starts at header offset 8; its first entry is the
    // offset of the first cell from the start of the page.
    const std::size_t cell = page + be16(page + 8);
    const std::size_t record = skipVarint(skipVarint(cell)); // past the payload size and the row id
    // The record header begins with its own length as a varint, which is one byte while the length
    // is below 0x80.
    const std::size_t headerSize = bytes.at(record);
    ASSERT_LT(headerSize, 0x80u);
    // Short values only, so that every column type is one byte.
    ASSERT_EQ(headerSize, 10u);
    // types begins after the length byte, and values begins right after the whole header.
    change(std::span<std::uint8_t>(bytes).subspan(record + 1, headerSize - 1),
           std::span<std::uint8_t>(bytes).subspan(record + headerSize));
    stream.seekp(0);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void damageFirstItemsRowHeader(const std::filesystem::path& file,
                               const std::function<void(std::span<std::uint8_t> types)>& change) {
    damageFirstItemsRow(file, [&](std::span<std::uint8_t> types, std::span<std::uint8_t>) { change(types); });
}

TEST_F(KeychainFileStoreTest, ADamagedStoreFileIsAStatusNeverAnException) {
    const auto file = root.path() / "user" / "file-based.sqlite3";
    // Each call opens the store file anew and runs the SQL, so a damage step acts on the item
    // added just before it.
    auto sql = [&](const char* text) {
        return [&file, text] { platform::sqlite::Database(file.string()).execute(text); };
    };
    // Without the table's NOT NULL constraints, as a foreign or older writer might have left it.
    auto unconstrained = sql("ALTER TABLE items RENAME TO old; CREATE TABLE items (id INTEGER PRIMARY KEY, service, "
                             "account, access_group, synchronizable, accessible, comment, label, data); "
                             "INSERT INTO items SELECT * FROM old; DROP TABLE old");
    struct Case {
        std::string name;
        std::function<void()> damage;
        kc::OSStatus status;
    };
    // Structural damage on disk is expected as errSecNotAvailable, and values the table holds but
    // the store cannot read as errSecDecode. In the first case types[1] is the service, since id
    // as integer primary key is stored as NULL; subtracting one turns text serial type 13+2n into
    // blob 12+2n of the same length.
    const std::vector<Case> cases = {
        // A text type turned into the blob type of the same length: SQLite reads the row without complaint, but
        // its check finds that the unique index still holds the text.
        {"service stored as a BLOB on disk",
         [&] { damageFirstItemsRowHeader(file, [](std::span<std::uint8_t> types) { types[1] -= 1; }); },
         kc::errSecNotAvailable},
        // Column lengths no longer add up: SQLite itself reports the damage.
        // The service changed in the table but not in its unique index: a lookup of "svc" through the index
        // would answer with the row of "tvc".
        {"the table and its index disagree",
         [&] {
             damageFirstItemsRow(file, [](std::span<std::uint8_t>, std::span<std::uint8_t> values) {
                 ASSERT_EQ(values[0], 's'); // the row id lives in the key, so the values begin with the service
                 values[0] = 't';
             });
         },
         kc::errSecNotAvailable},
        {"column types zeroed on disk",
         [&] { damageFirstItemsRowHeader(file, [](std::span<std::uint8_t> types) { std::ranges::fill(types, 0); }); },
         kc::errSecNotAvailable},
        {"NULL service",
         [&] {
             // The store's own schema would reject a NULL service, so the constraints are removed
             // first.
             unconstrained();
             sql("UPDATE items SET service = NULL")();
         },
         kc::errSecDecode},
        {"BLOB service",
         [&] {
             unconstrained();
             sql("UPDATE items SET service = x'737663'")();
         },
         kc::errSecDecode},
        {"synchronizable 'yes'",
         [&] {
             unconstrained();
             sql("UPDATE items SET synchronizable = 'yes'")();
         },
         kc::errSecDecode},
        {"NULL data",
         [&] {
             unconstrained();
             sql("UPDATE items SET data = NULL")();
         },
         kc::errSecDecode},
        // Values the store never writes, in columns whose type the table does not force.
        {"INTEGER data", sql("UPDATE items SET data = 5"), kc::errSecDecode},
        {"REAL data", sql("UPDATE items SET data = 1.5"), kc::errSecDecode},
        {"TEXT data", sql("UPDATE items SET data = 'secret'"), kc::errSecDecode},
        {"unknown accessibility", sql("UPDATE items SET accessible = 'always'"), kc::errSecDecode},
        {"empty accessibility", sql("UPDATE items SET accessible = ''"), kc::errSecDecode},
        {"synchronizable 7", sql("UPDATE items SET synchronizable = 7"), kc::errSecDecode},
        {"synchronizable -1", sql("UPDATE items SET synchronizable = -1"), kc::errSecDecode},
        {"INTEGER comment",
         [&] {
             unconstrained();
             sql("UPDATE items SET comment = 5")();
         },
         kc::errSecDecode},
        {"BLOB label",
         [&] {
             unconstrained();
             sql("UPDATE items SET label = x'6c'")();
         },
         kc::errSecDecode},
    };
    // Each case starts from a fresh user directory holding one item, so no damage carries over
    // from the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(root.path() / "user");
        ASSERT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("secret")), kc::errSecSuccess);
        c.damage();
        // Listed, as every read of the store lists the items its query matches.
        for (const auto limit : {kc::MatchLimit::one, kc::MatchLimit::all})
            EXPECT_EQ(kc::copyMatching(kc::Query{}, {.returnData = true, .matchLimit = limit}).status, c.status);
    }
}

// A backend name the code does not recognise yields errSecNotAvailable rather than falling back to
// another store.
TEST_F(KeychainFileStoreTest, UnknownBackendNameFailsInsteadOfGuessing) {
    ScopedEnvironment backendName{"VANTORIX_KEYCHAIN_BACKEND", "memory"};
    EXPECT_EQ(kc::addItem(itemQuery("svc", "acct"), bytes("x")), kc::errSecNotAvailable);
}

// errSecItemNotFound is -25300; the error text includes that number, and a code with no known
// message gets "OSStatus" followed by the code.
TEST(KeychainStatusTest, ErrorCarriesItsStatus) {
    const kc::OSStatusError error(kc::errSecItemNotFound);
    EXPECT_EQ(error.code(), -25300);
    EXPECT_NE(std::string(error.what()).find("-25300"), std::string::npos);
    EXPECT_EQ(kc::statusMessage(-25300), "The specified item could not be found in the keychain.");
    EXPECT_EQ(kc::statusMessage(-1234), "OSStatus -1234");
}

// Every Accessibility value maps to a name and back, and a name outside that set gives
// std::nullopt.
TEST(KeychainStatusTest, AccessibilityNamesRoundTrip) {
    for (auto value : {kc::Accessibility::whenUnlocked, kc::Accessibility::afterFirstUnlock,
                       kc::Accessibility::whenUnlockedThisDeviceOnly, kc::Accessibility::afterFirstUnlockThisDeviceOnly,
                       kc::Accessibility::whenPasscodeSetThisDeviceOnly})
        EXPECT_EQ(kc::accessibilityFromName(kc::accessibilityName(value)), value);
    EXPECT_EQ(kc::accessibilityFromName("always"), std::nullopt);
}

} // namespace
