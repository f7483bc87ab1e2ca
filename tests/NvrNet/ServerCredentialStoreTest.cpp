/*
 * Exercises the shared server credential store against a file-backed keychain whose directory,
 * backend and failure behavior are chosen through environment variables. The fixture points the
 * keychain at a fresh temporary directory and holds the failure variables empty before it takes
 * the process-wide store, so each test starts with no items. Tests save, load, list and delete
 * items keyed by a server UUID that is used exactly as given. One test then switches to a failing
 * backend to see which calls pass its status code on to the caller.
 */
#include "NvrNet/Trust/ServerCredentialStore.hpp"
#include "NvrNet/Trust/NVRConnectionRecord.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using nvr::ServerCredentialStore;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

// Each test gets an empty file-backed keychain of its own.
class ServerCredentialStoreTest : public ::testing::Test {
protected:
    // Declared first because the next member reads its path, and members are built in declaration
    // order.
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    // These two guards are given nullopt so no failure setting from the surrounding environment is
    // in effect while a test runs.
    ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};
    // Bound last, after every environment guard is in place; shared() hands back the same instance
    // each time, as checked at the end of this file.
    ServerCredentialStore& store = ServerCredentialStore::shared();
};

TEST_F(ServerCredentialStoreTest, SavedCredentialsLoadBackUnderTheUuidAsGiven) {
    // The password has a space and non-ASCII bytes, and the round trip must return them unchanged.
    store.save("6F1C2A9E-aaaa-4b2c-9d0e-1234567890AB", "admin", "pa55 w\xC3\xB6rd", std::string("comment"));
    auto loaded = store.load("6F1C2A9E-aaaa-4b2c-9d0e-1234567890AB");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, (ServerCredentialStore::Credentials{"admin", "pa55 w\xC3\xB6rd", "comment"}));

    // No case folding or trimming of the UUID.
    EXPECT_FALSE(store.load("6f1c2a9e-aaaa-4b2c-9d0e-1234567890ab"));
    // A leading space also makes a different key, so lookups match the UUID byte for byte.
    EXPECT_FALSE(store.load(" 6F1C2A9E-aaaa-4b2c-9d0e-1234567890AB"));
}

TEST_F(ServerCredentialStoreTest, SavingAgainReplacesTheItem) {
    store.save("nvr-1", "first", "one", std::string("c1"));
    // A second save under the same UUID overwrites user, password and comment instead of adding an
    // item.
    store.save("nvr-1", "second", "two", std::string("c2"));
    auto all = store.loadAllCredentials();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (ServerCredentialStore::Entry{"nvr-1", "second", "two", "c2"}));
}

TEST_F(ServerCredentialStoreTest, ItemWithoutCommentLoadsWithoutComment) {
    store.save("nvr-2", "viewer", "secret", std::nullopt);
    auto loaded = store.load("nvr-2");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->comment, std::nullopt);
}

TEST_F(ServerCredentialStoreTest, ListsOnlyServerItemsWithThePrefixRemoved) {
    EXPECT_TRUE(store.loadAllCredentials().empty());

    store.save("uuid-a", "a", "pa", std::nullopt);
    store.save("uuid-b", "b", "pb", std::string("cb"));
    // Other services in the same access group, one differing only by the final dot.
    nvr::KeychainStore sameGroup(nvr::KeychainStore::Domain::user, std::string(ServerCredentialStore::accessGroup));
    // This item is in the same access group but lacks the server service prefix, so the listing
    // must skip it.
    sameGroup.saveCredentials("com.vantorix.manager.daemon-bundle", "bundle", "{}");
    // This service matches the prefix except for its final dot, so a plain text-prefix test would
    // wrongly take it as the server "uuid-c".
    sameGroup.saveCredentials("com.vantorix.nvr.serveruuid-c", "c", "pc");

    auto all = store.loadAllCredentials();
    // The listing's order is not relied on, so the entries are sorted by UUID before they are
    // compared.
    std::sort(all.begin(), all.end(), [](const auto& l, const auto& r) { return l.nvrUUID < r.nvrUUID; });
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (ServerCredentialStore::Entry{"uuid-a", "a", "pa", std::nullopt}));
    EXPECT_EQ(all[1], (ServerCredentialStore::Entry{"uuid-b", "b", "pb", "cb"}));
}

TEST_F(ServerCredentialStoreTest, DeleteRemovesTheItemAndIgnoresMissingOnes) {
    EXPECT_NO_THROW(store.deleteCredentials("never-saved"));
    store.save("nvr-3", "u", "p", std::nullopt);
    store.save("nvr-4", "u", "p", std::nullopt);
    store.deleteCredentials("nvr-3");
    EXPECT_FALSE(store.load("nvr-3"));
    EXPECT_TRUE(store.load("nvr-4"));
}

TEST_F(ServerCredentialStoreTest, ConnectionRecordTravelsInTheComment) {
    nvr::NVRConnectionRecord record{
        .version = 2,
        .registeredAt = 755'000'000.5,
        .addresses = {"192.168.1.20:8443"},
        .appName = "Vantorix Manager",
        .appVersion = "1.0",
        .computerName = "Office/Mac",
        .tlsCertificate = std::vector<std::uint8_t>{1, 2, 3, 250},
        .httpsPort = 8443,
        .httpPort = std::nullopt,
        .ownerDeviceName = "Owner",
        .isDaemon = true,
    };
    // encoded() turns the record into text that is stored as the item's comment, and decode()
    // rebuilds it from the loaded comment.
    store.save("nvr-5", "admin", "pw", record.encoded());
    auto loaded = store.load("nvr-5");
    ASSERT_TRUE(loaded && loaded->comment);
    auto decoded = nvr::NVRConnectionRecord::decode(*loaded->comment);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->addresses, record.addresses);
    EXPECT_EQ(decoded->registeredAt, record.registeredAt);
    EXPECT_EQ(decoded->computerName, record.computerName);
    // Certificate bytes, including one above 127, and the fractional timestamp must survive the
    // text round trip.
    EXPECT_EQ(decoded->tlsCertificate, record.tlsCertificate);
    EXPECT_EQ(decoded->httpsPort, 8443);
    EXPECT_EQ(decoded->ownerDeviceName, record.ownerDeviceName);
    // Follows from isDaemon being set to true in the record.
    EXPECT_TRUE(decoded->isDaemonRecord());
}

TEST_F(ServerCredentialStoreTest, KeychainFailuresReachTheCallerExceptOnDelete) {
    // Saved while the file backend still works, so the later delete has a real item to act on.
    store.save("nvr-6", "u", "p", std::nullopt);
    ScopedEnvironment failing{"VANTORIX_KEYCHAIN_BACKEND", "failing"};
    // The failing backend reports this status, and each call below must throw an error carrying
    // the same code.
    ScopedEnvironment status{"VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308"};
    struct Case {
        const char* name;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"save", [&] { store.save("nvr-6", "u", "p", std::nullopt); }},
        {"load", [&] { (void)store.load("nvr-6"); }},
        {"loadAllCredentials", [&] { (void)store.loadAllCredentials(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only when the call returns normally; an exception of any other type escapes
            // the loop and fails the test.
            ADD_FAILURE() << "no error";
        } catch (const platform::keychain::OSStatusError& error) {
            EXPECT_EQ(error.code(), -25308);
        }
    }
    // Delete absorbs the backend failure, just as it ignores an item that was never saved.
    EXPECT_NO_THROW(store.deleteCredentials("nvr-6"));
}

TEST(ServerCredentialStoreNamingTest, ServiceIsThePrefixAndTheUuidUnchanged) {
    EXPECT_EQ(ServerCredentialStore::serviceName("AbC-1"), "com.vantorix.nvr.server.AbC-1");
    // An empty UUID is not rejected: the result is the bare prefix.
    EXPECT_EQ(ServerCredentialStore::serviceName(""), "com.vantorix.nvr.server.");
    EXPECT_EQ(&ServerCredentialStore::shared(), &ServerCredentialStore::shared());
}

} // namespace
