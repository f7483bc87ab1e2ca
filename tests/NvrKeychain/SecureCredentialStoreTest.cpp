#include "NvrKeychain/SystemKeychainStore.hpp"
#include "NvrKeychain/UserKeychainStore.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

namespace kc = platform::keychain;
using nvr::SecureCredentialStore;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

struct StoreKind {
    const char* name;
    std::function<std::unique_ptr<SecureCredentialStore>()> make;
    kc::Domain domain;
};

void PrintTo(const StoreKind& kind, std::ostream* os) {
    *os << kind.name;
}

class SecureCredentialStoreTest : public ::testing::TestWithParam<StoreKind> {
protected:
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};
    std::unique_ptr<SecureCredentialStore> store = GetParam().make();

    std::vector<kc::Item> itemsOf(const std::string& service) const {
        kc::Query query;
        query.domain = GetParam().domain;
        query.attributes.service = service;
        auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::all});
        return result.items;
    }
};

TEST_P(SecureCredentialStoreTest, SaveReplacesTheItemOfTheService) {
    store->save("svc", "alice", "pw1");
    EXPECT_EQ(store->load("svc"), (SecureCredentialStore::Credential{"alice", "pw1"}));
    store->save("svc", "alice", "pw2");
    EXPECT_EQ(store->load("svc"), (SecureCredentialStore::Credential{"alice", "pw2"}));
    EXPECT_EQ(itemsOf("svc").size(), 1u);
}

TEST_P(SecureCredentialStoreTest, MissingOrUnreadableItemReadsAsNothing) {
    EXPECT_EQ(store->load("svc"), std::nullopt);
    kc::Query item;
    item.domain = GetParam().domain;
    item.attributes.service = "bad";
    item.attributes.account = "alice";
    ASSERT_EQ(kc::addItem(item, kc::Bytes{0xc3, 0x28}), kc::errSecSuccess);
    EXPECT_EQ(store->load("bad"), std::nullopt);
}

TEST_P(SecureCredentialStoreTest, RemoveDeletesAndIsSilentWhenMissing) {
    store->save("svc", "alice", "pw");
    store->remove("svc");
    EXPECT_EQ(store->load("svc"), std::nullopt);
    store->remove("svc");
}

TEST_P(SecureCredentialStoreTest, KeychainFailuresCarryTheStatusExceptOnRemove) {
    ScopedEnvironment failing{"VANTORIX_KEYCHAIN_BACKEND", "failing"};
    ScopedEnvironment status{"VANTORIX_KEYCHAIN_FAIL_STATUS", "-34018"};
    auto statusOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const kc::OSStatusError& error) {
            return error.code();
        }
        return 1;
    };
    EXPECT_EQ(statusOf([&] { store->save("svc", "a", "p"); }), -34018);
    EXPECT_EQ(statusOf([&] { (void)store->load("svc"); }), -34018);
    store->remove("svc");
}

INSTANTIATE_TEST_SUITE_P(
    Stores, SecureCredentialStoreTest,
    ::testing::Values(StoreKind{"System", [] { return std::make_unique<nvr::SystemKeychainStore>(); },
                                kc::Domain::system},
                      StoreKind{"User", [] { return std::make_unique<nvr::UserKeychainStore>(); }, kc::Domain::user}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SystemKeychainStoreTest, NamesTheSystemKeychainAndWritesThereWithoutExtraAttributes) {
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    nvr::SystemKeychainStore store;
    EXPECT_EQ(store.keychainPath, "/Library/Keychains/System.keychain");
    store.save("svc", "alice", "pw");
    kc::Query query;
    query.domain = kc::Domain::system;
    const auto found = kc::copyMatching(query);
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items[0].attributes.accessGroup, "");
    EXPECT_EQ(found.items[0].attributes.accessible, kc::Accessibility::whenUnlocked);
    EXPECT_EQ(found.items[0].attributes.synchronizable, false);
}

TEST(UserKeychainStoreTest, WritesAfterFirstUnlockWithoutGroupOrSynchronisation) {
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    nvr::UserKeychainStore store;
    store.save("svc", "alice", "pw");
    kc::Query query;
    query.domain = kc::Domain::user;
    const auto found = kc::copyMatching(query);
    ASSERT_EQ(found.items.size(), 1u);
    EXPECT_EQ(found.items[0].attributes.accessGroup, "");
    EXPECT_EQ(found.items[0].attributes.accessible, kc::Accessibility::afterFirstUnlock);
    EXPECT_EQ(found.items[0].attributes.synchronizable, false);
}

} // namespace
