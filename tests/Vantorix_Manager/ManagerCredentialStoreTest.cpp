// The stored connection bundle against the real keychain layer: its file store in a temporary directory,
// its failing backend, and (in a child copy of this program on a private session bus) a running
// gnome-keyring.

#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"

#include "support/ChildProcess.hpp"
#include "support/KeychainChildTest.hpp"
#include "support/KeychainSandbox.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kc = platform::keychain;
using manager::ManagerCredentialStore;
using testing_support::KeychainSandbox;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

// The child test runs only when this variable is set to "secret-service"; the parent passes it to
// the child run.
constexpr const char* kChildMode = "VT_MANAGER_CREDENTIAL_TEST_CHILD";
// Every field is present, and checkRoundTrips reads back each value. The certificate text must
// load as the bytes 1, 2, 3.
constexpr const char* kFullBundle =
    R"j({"daemonUUID":"6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234","daemonName":"Storage Server (Desk)",)j"
    R"("tlsCertificate":"AQID","addresses":["127.0.0.1:12543","[::1]:12543"],"port":12543,)"
    R"("ownerDeviceName":"Desk"})";
// Holds only the fields a bundle needs. The bad-data table shows that leaving out any one of these
// four, or giving it the wrong type, makes load return none.
constexpr const char* kMinimalBundle = R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1})";

// Plants an item of the store's service the way the installers do.
void plant(const ManagerCredentialStore& store, std::string_view data,
           kc::Accessibility accessible = kc::Accessibility::afterFirstUnlock) {
    // Uses the store's own query, so the item lands under its service. Because ASSERT_EQ fails
    // inside this void helper, a failed add returns only from plant, and the calling test carries
    // on.
    auto query = store.baseQuery();
    query.attributes.accessible = accessible;
    ASSERT_EQ(kc::addItem(query, kc::Bytes(data.begin(), data.end())), kc::errSecSuccess);
}

std::size_t itemCount(const ManagerCredentialStore& store) {
    // Counts every item of the service whatever its accessibility. Any status other than success
    // counts as zero, so an empty store also gives zero.
    auto result = kc::copyMatching(store.baseQuery(), {.matchLimit = kc::MatchLimit::all});
    return result.status == kc::errSecSuccess ? result.items.size() : 0;
}

// The checks shared by the file store and the Secret Service.
void checkRoundTrips(const ManagerCredentialStore& store) {
    // On an empty store, load gives none and remove neither throws nor has any effect.
    EXPECT_EQ(store.load(), std::nullopt);
    store.remove(); // nothing there: no effect, nothing thrown

    plant(store, kFullBundle);
    const auto bundle = store.load();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->daemonUUID, "6F1C2A4E-0B7D-4C1E-9A3B-2D5E8F901234");
    EXPECT_EQ(bundle->daemonName, "Storage Server (Desk)");
    EXPECT_EQ(bundle->tlsCertificate, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(bundle->addresses, (std::vector<std::string>{"127.0.0.1:12543", "[::1]:12543"}));
    EXPECT_EQ(bundle->port, 12543);
    EXPECT_EQ(bundle->ownerDeviceName, "Desk");
    store.remove();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(itemCount(store), 0u);

    // Another accessibility is not read, yet the delete still reaches it.
    plant(store, kFullBundle, kc::Accessibility::whenUnlocked);
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(itemCount(store), 1u);
    store.remove();
    EXPECT_EQ(itemCount(store), 0u);
}

TEST(ManagerCredentialStoreTest, TheSharedStoreNamesTheManagersItem) {
    // This pins the service name and the user-domain, file-based query that the shared store uses.
    EXPECT_EQ(ManagerCredentialStore::shared().service, "com.vantorix.manager.daemon-bundle");
    const auto query = ManagerCredentialStore::shared().baseQuery();
    EXPECT_EQ(query.domain, kc::Domain::user);
    EXPECT_EQ(query.keychain, kc::KeychainKind::fileBased);
    EXPECT_EQ(query.attributes, (kc::Attributes{.service = "com.vantorix.manager.daemon-bundle"}));
}

TEST(ManagerCredentialStoreTest, LoadsAndDeletesThroughTheFileStore) {
    KeychainSandbox sandbox;
    checkRoundTrips(ManagerCredentialStore("com.vantorix.manager.test-bundle"));
}

// Two stores with different services share one sandbox. This checks that load and remove are
// scoped to their own service.
TEST(ManagerCredentialStoreTest, AnItemOfAnotherServiceIsNeitherReadNorDeleted) {
    KeychainSandbox sandbox;
    const ManagerCredentialStore store("com.vantorix.manager.test-bundle");
    const ManagerCredentialStore other("com.vantorix.manager.other");
    plant(other, kFullBundle);
    EXPECT_EQ(store.load(), std::nullopt);
    store.remove();
    EXPECT_TRUE(other.load());
}

TEST(ManagerCredentialStoreTest, OptionalFieldsMayBeAbsent) {
    KeychainSandbox sandbox;
    const ManagerCredentialStore store("com.vantorix.manager.test-bundle");
    plant(store, kMinimalBundle);
    const auto bundle = store.load();
    ASSERT_TRUE(bundle);
    EXPECT_EQ(bundle->tlsCertificate, std::nullopt);
    EXPECT_EQ(bundle->ownerDeviceName, std::nullopt);
}

TEST(ManagerCredentialStoreTest, DataThatIsNotABundleReadsAsNone) {
    // The cases are not JSON, not an object, missing each required field, wrong field types,
    // certificate text that does not load, and text trailing the object.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"daemonName":"n","addresses":[],"port":1})",
        R"({"daemonUUID":"u","addresses":[],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[]})",
        R"({"daemonUUID":1,"daemonName":"n","addresses":[],"port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":"127.0.0.1:1","port":1})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":"1"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1,"tlsCertificate":"!!"})",
        R"({"daemonUUID":"u","daemonName":"n","addresses":[],"port":1} trailing)",
    };
    for (const char* data : cases) {
        // A fresh sandbox for each case means itemCount sees only this case's item.
        KeychainSandbox sandbox;
        const ManagerCredentialStore store("com.vantorix.manager.test-bundle");
        plant(store, data);
        EXPECT_EQ(store.load(), std::nullopt) << data;
        EXPECT_EQ(itemCount(store), 1u) << "a bad item stays until deleted: " << data;
    }
}

TEST(ManagerCredentialStoreTest, AFailingKeychainReadsAsNoBundle) {
    // Each status is forced through the failing backend. load must give none, and remove must
    // return without throwing.
    for (const char* status : {"-25308", "-25293", "-25291"}) {
        KeychainSandbox sandbox;
        const ManagerCredentialStore store("com.vantorix.manager.test-bundle");
        plant(store, kFullBundle);
        // The backend is switched only after planting, so the item exists in the file store but
        // every read goes to the failing backend.
        ScopedEnvironment backend("VANTORIX_KEYCHAIN_BACKEND", "failing");
        ScopedEnvironment failStatus("VANTORIX_KEYCHAIN_FAIL_STATUS", status);
        EXPECT_EQ(store.load(), std::nullopt) << status;
        store.remove();
    }
}

TEST(ManagerCredentialStoreSecretServiceTest, LoadsAndDeletesThroughARunningGnomeKeyring) {
    // The test is skipped rather than failed when a gnome-keyring program is missing.
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed";
    TemporaryDirectory home;
    // Runs this program again with the disabled child test selected and kChildMode set, in a
    // private environment rooted at home.
    const auto result =
        testing_support::runKeychainChildTest(home, {"DISABLED_ManagerCredentialStoreSecretServiceChild.*", kChildMode,
                                                     "secret-service", true, "secret-service"});
    testing_support::expectChildTestPassed(result);
    // Everything went to the Secret Service, nothing to the file store.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "files"));
}

// The DISABLED_ prefix keeps the test out of normal runs. The mode check also skips it when
// disabled tests are run by hand without the parent's setup.
TEST(DISABLED_ManagerCredentialStoreSecretServiceChild, RoundTrip) {
    const char* mode = std::getenv(kChildMode);
    if (!mode || std::string_view(mode) != "secret-service")
        GTEST_SKIP() << "runs inside ManagerCredentialStoreSecretServiceTest";
    checkRoundTrips(ManagerCredentialStore::shared());
}

} // namespace
