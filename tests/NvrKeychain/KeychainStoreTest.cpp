#include "NvrKeychain/KeychainStore.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

namespace nvr {
// Readable parameter names in test listings.
void PrintTo(KeychainStore::Domain domain, std::ostream* os) {
    *os << (domain == KeychainStore::Domain::user ? "user" : "system");
}
} // namespace nvr

namespace kc = platform::keychain;
using nvr::KeychainStore;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

constexpr const char* kGroup = "K3RW8TPN5D.com.vantorix.mac.pellucam2";
constexpr const char* kPrefix = "com.vantorix.nvr.server.";

class KeychainStoreTest : public ::testing::TestWithParam<KeychainStore::Domain> {
protected:
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};
    KeychainStore store{GetParam(), kGroup};

    std::vector<kc::Item> rawItems() const {
        auto result =
            kc::copyMatching(store.baseQuery(std::nullopt), {.returnData = true, .matchLimit = kc::MatchLimit::all});
        return result.status == kc::errSecSuccess ? result.items : std::vector<kc::Item>{};
    }

    // An item with the store's attributes but data that is not UTF-8.
    void addUnreadableItem(const std::string& service) const {
        kc::Query item = store.baseQuery(service);
        item.attributes.account = "user";
        ASSERT_EQ(kc::addItem(item, kc::Bytes{0xff, 0xfe, 0x80}), kc::errSecSuccess);
    }

    static int statusOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const kc::OSStatusError& error) {
            return error.code();
        }
        ADD_FAILURE() << "no OSStatusError thrown";
        return 1;
    }
};

TEST_P(KeychainStoreTest, SaveAddsThenUpdatesInPlace) {
    store.saveCredentials("svc", "alice", "pw1", "comment");
    EXPECT_EQ(store.loadCredentials("svc"), (KeychainStore::Credentials{"alice", "pw1", "comment"}));

    store.saveCredentials("svc", "bob", "pw2", "other");
    EXPECT_EQ(store.loadCredentials("svc"), (KeychainStore::Credentials{"bob", "pw2", "other"}));
    EXPECT_EQ(rawItems().size(), 1u);
}

TEST_P(KeychainStoreTest, SaveWithoutCommentKeepsTheStoredComment) {
    store.saveCredentials("svc", "alice", "pw1", "record");
    store.saveCredentials("svc", "alice", "pw2");
    EXPECT_EQ(store.loadCredentials("svc"), (KeychainStore::Credentials{"alice", "pw2", "record"}));

    store.saveCredentials("fresh", "carol", "pw");
    EXPECT_EQ(store.loadCredentials("fresh"), (KeychainStore::Credentials{"carol", "pw", std::nullopt}));
}

TEST_P(KeychainStoreTest, MissingItemReadsAsNothing) {
    EXPECT_EQ(store.loadCredentials("svc"), std::nullopt);
    EXPECT_TRUE(store.loadAllCredentials(kPrefix).empty());
    store.saveCredentials("other", "a", "b");
    EXPECT_EQ(store.loadCredentials("svc"), std::nullopt);
}

TEST_P(KeychainStoreTest, ListingStripsThePrefixAndSkipsOtherServices) {
    store.saveCredentials(std::string(kPrefix) + "1F2E-UUID", "admin", "secret", "{\"v\":2}");
    store.saveCredentials("com.vantorix.manager.daemon-bundle", "x", "y");
    store.saveCredentials(std::string(kPrefix) + "second", "u", "p");
    store.saveCredentials("com.vantorix.nvr.server", "short", "p"); // the prefix without its dot

    const std::vector<KeychainStore::Entry> expected{
        {"1F2E-UUID", "admin", "secret", "{\"v\":2}"},
        {"second", "u", "p", std::nullopt},
    };
    EXPECT_EQ(store.loadAllCredentials(kPrefix), expected);
}

TEST_P(KeychainStoreTest, ItemWithNonUtf8DataThrowsStatusZeroOnLoadAndIsLeftOutOfTheListing) {
    addUnreadableItem(std::string(kPrefix) + "bad");
    store.saveCredentials(std::string(kPrefix) + "good", "u", "p");
    EXPECT_EQ(statusOf([&] { (void)store.loadCredentials(std::string(kPrefix) + "bad"); }), 0);
    const auto entries = store.loadAllCredentials(kPrefix);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].nvrUUID, "good");
}

TEST_P(KeychainStoreTest, DeleteRemovesTheItemAndIsSilentWhenMissing) {
    store.saveCredentials("svc", "alice", "pw");
    store.deleteCredentials("svc");
    EXPECT_EQ(store.loadCredentials("svc"), std::nullopt);
    store.deleteCredentials("svc");
}

TEST_P(KeychainStoreTest, KeychainFailuresCarryTheStatus) {
    store.saveCredentials("svc", "alice", "pw");
    ScopedEnvironment failing{"VANTORIX_KEYCHAIN_BACKEND", "failing"};
    ScopedEnvironment status{"VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308"};
    EXPECT_EQ(statusOf([&] { store.saveCredentials("svc", "alice", "pw2"); }), kc::errSecInteractionNotAllowed);
    EXPECT_EQ(statusOf([&] { (void)store.loadCredentials("svc"); }), kc::errSecInteractionNotAllowed);
    EXPECT_EQ(statusOf([&] { (void)store.loadAllCredentials(kPrefix); }), kc::errSecInteractionNotAllowed);
    store.deleteCredentials("svc");
}

TEST_P(KeychainStoreTest, AnyFailedUpdateFallsThroughToAnAddWhoseStatusDecides) {
    ScopedEnvironment failing{"VANTORIX_KEYCHAIN_BACKEND", "failing"};
    ScopedEnvironment status{"VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308"};
    ScopedEnvironment operations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "update"};
    store.saveCredentials("svc", "alice", "pw");
    EXPECT_EQ(store.loadCredentials("svc"), (KeychainStore::Credentials{"alice", "pw", std::nullopt}));
    // Now the add meets the existing item.
    EXPECT_EQ(statusOf([&] { store.saveCredentials("svc", "alice", "pw2"); }), kc::errSecDuplicateItem);
}

TEST_P(KeychainStoreTest, StoresOfOtherDomainsAndGroupsDoNotSeeTheItems) {
    store.saveCredentials(std::string(kPrefix) + "a", "u", "p");
    const auto otherDomain =
        GetParam() == KeychainStore::Domain::user ? KeychainStore::Domain::system : KeychainStore::Domain::user;
    EXPECT_EQ(KeychainStore(otherDomain, kGroup).loadCredentials(std::string(kPrefix) + "a"), std::nullopt);
    EXPECT_TRUE(KeychainStore(GetParam(), "OTHER.group").loadAllCredentials(kPrefix).empty());
    EXPECT_EQ(KeychainStore(GetParam(), std::nullopt).loadAllCredentials(kPrefix).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Domains, KeychainStoreTest,
                         ::testing::Values(KeychainStore::Domain::user, KeychainStore::Domain::system),
                         [](const auto& info) {
                             return info.param == KeychainStore::Domain::user ? std::string("User")
                                                                              : std::string("System");
                         });

TEST(KeychainStoreQueryTest, EveryQueryCarriesItsDomainsAttributes) {
    struct Case {
        KeychainStore::Domain domain;
        std::optional<std::string> group;
        std::optional<std::string> service;
    };
    const std::vector<Case> cases{
        {KeychainStore::Domain::user, kGroup, "svc"},
        {KeychainStore::Domain::user, std::nullopt, std::nullopt},
        {KeychainStore::Domain::system, kGroup, std::nullopt},
        {KeychainStore::Domain::system, std::nullopt, "svc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.domain == KeychainStore::Domain::user ? "user " : "system ")
                                          << c.group.value_or("-") << " " << c.service.value_or("-"));
        const KeychainStore store(c.domain, c.group);
        EXPECT_EQ(store.domain(), c.domain);
        EXPECT_EQ(store.accessGroup(), c.group);
        const kc::Query query = store.baseQuery(c.service);
        kc::Attributes expected;
        expected.service = c.service;
        expected.accessGroup = c.group;
        if (c.domain == KeychainStore::Domain::user) {
            expected.accessible = kc::Accessibility::afterFirstUnlock;
            expected.synchronizable = true;
        }
        EXPECT_EQ(query.attributes, expected);
        EXPECT_EQ(query.domain, c.domain == KeychainStore::Domain::user ? kc::Domain::user : kc::Domain::system);
        EXPECT_EQ(query.keychain, kc::KeychainKind::fileBased);
    }
}

} // namespace
