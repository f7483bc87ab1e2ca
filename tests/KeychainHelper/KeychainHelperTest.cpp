/*
 * Tests the keychain helper program by running it as a child process against a file-backed
 * keychain store in a temporary directory, then reading that store directly through the keychain
 * library to see what the tool wrote or kept. Each test builds a fresh fixture, so the store
 * starts empty. Failure cases switch the child to a "failing" backend through run()'s environment,
 * with a status and optionally the operations that should fail, and check the exit status and the
 * single stderr line. Helpers such as plantLegacyToken write to the store before the tool runs, to
 * set up the state the tool must handle.
 */
#include "KeychainHelper/HelperPath.hpp"

#include "Platform/Keychain/Keychain.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace kc = platform::keychain;
using testing_support::ChildResult;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

// The exact stderr text expected for every rejected command line; one test also pins its length at
// 60 bytes.
constexpr const char* kUsage = "usage: vtnvr_keychain_helper --plant <hex-token> | --remove\n";
constexpr const char* kGroup = "K3RW8TPN5D.com.vantorix.mac.pellucam2";
constexpr const char* kService = "com.vantorix.nvr.daemon-owner";
constexpr const char* kAccount = "daemon-owner-token";
constexpr const char* kUninstallService = "com.vantorix.nvr.daemon-uninstalled";
constexpr const char* kUninstallAccount = "flag";

// Copies the characters unchanged, so expected data matches the token text itself; the tool stores
// "00ff00ff" as eight bytes of text, not decoded hex.
kc::Bytes bytes(std::string_view text) {
    return kc::Bytes(text.begin(), text.end());
}

// The tool and this test share one file store; the tool works in the system domain when run as root.
class KeychainHelperTest : public ::testing::Test {
protected:
    // Declared before dir because members are built in declaration order and dir reads
    // root.path().
    TemporaryDirectory root;
    ScopedEnvironment dir{"VANTORIX_KEYCHAIN_DIR", root.path().string()};
    ScopedEnvironment backend{"VANTORIX_KEYCHAIN_BACKEND", "file"};
    // Built with std::nullopt here; failure tests pass these variables per child through run()
    // instead.
    ScopedEnvironment failStatus{"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt};
    ScopedEnvironment failOperations{"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt};
    // Matches the tool's choice of domain by effective user, so the queries below look where the
    // tool wrote.
    const kc::Domain domain = ::geteuid() == 0 ? kc::Domain::system : kc::Domain::user;

    // Puts the helper path in front as argv[0]; the extra environment entries go to this one child
    // through ChildOptions.
    ChildResult run(std::vector<std::string> arguments,
                    std::map<std::string, std::optional<std::string>> environment = {}) const {
        arguments.insert(arguments.begin(), keychain_helper_test::helperPath());
        testing_support::ChildOptions options;
        options.environment = std::move(environment);
        return testing_support::runChild(arguments, options);
    }

    // Sets only domain, keychain kind, service and account, so the query matches an item whatever
    // its other attributes are.
    kc::Query item(const char* service, const char* account, kc::KeychainKind keychain) const {
        kc::Query query;
        query.domain = domain;
        query.keychain = keychain;
        query.attributes.service = service;
        query.attributes.account = account;
        return query;
    }

    // Asks for every match with its data. Not-found becomes an empty list; any other status fails
    // the test but still returns result.items.
    std::vector<kc::Item> items(const char* service, const char* account, kc::KeychainKind keychain) const {
        auto result =
            kc::copyMatching(item(service, account, keychain), {.returnData = true, .matchLimit = kc::MatchLimit::all});
        if (result.status == kc::errSecItemNotFound)
            return {};
        EXPECT_EQ(result.status, kc::errSecSuccess);
        return result.items;
    }

    std::vector<kc::Item> tokens(kc::KeychainKind keychain = kc::KeychainKind::dataProtection) const {
        return items(kService, kAccount, keychain);
    }
    std::vector<kc::Item> markers() const {
        return items(kUninstallService, kUninstallAccount, kc::KeychainKind::dataProtection);
    }

    // An owner token left in the file-based keychain by an older installer.
    void plantLegacyToken(std::string_view token) const {
        // A legacy item lives in the file-based keychain with the access group and synchronizable
        // set to false. ASSERT_EQ inside this void helper leaves only the helper, not the calling
        // test.
        kc::Query legacy = item(kService, kAccount, kc::KeychainKind::fileBased);
        legacy.attributes.accessGroup = kGroup;
        legacy.attributes.synchronizable = false;
        ASSERT_EQ(kc::addItem(legacy, bytes(token)), kc::errSecSuccess);
    }

    // stderr is streamed into the exit-code failure message, so a nonzero exit shows what the tool
    // printed.
    static void expectSilentSuccess(const ChildResult& result) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
    }
};

// Flags must match exactly and in lower case, and --plant needs exactly one non-empty argument. No
// case may create anything, so the store directory stays empty.
TEST_F(KeychainHelperTest, BadCommandLinesPrintTheUsageLineAndTouchNothing) {
    const std::vector<std::vector<std::string>> cases{
        {},   {"--PLANT", "abc"}, {"--Remove"},    {"-plant", "abc"},         {"plant", "abc"}, {"--list"},
        {""}, {"--plant"},        {"--plant", ""}, {"--plant", "abc", "def"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, kUsage);
        EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(std::string(kUsage).size(), 60u);
    EXPECT_TRUE(std::filesystem::is_empty(root.path()));
}

// The second plant must keep a single item and its attributes, changing only the data.
TEST_F(KeychainHelperTest, PlantAddsTheTokenThenUpdatesItInPlace) {
    expectSilentSuccess(run({"--plant", "00ff00ff"}));
    auto found = tokens();
    ASSERT_EQ(found.size(), 1u);
    kc::Attributes expected;
    expected.service = kService;
    expected.account = kAccount;
    expected.accessGroup = kGroup;
    expected.synchronizable = false;
    expected.accessible = kc::Accessibility::afterFirstUnlockThisDeviceOnly;
    EXPECT_EQ(found[0].attributes, expected);
    EXPECT_EQ(found[0].data, bytes("00ff00ff"));

    expectSilentSuccess(run({"--plant", "abcdef"}));
    found = tokens();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attributes, expected);
    EXPECT_EQ(found[0].data, bytes("abcdef"));
}

// Quotes, spaces, a semicolon and non-ASCII bytes must all reach the store unchanged.
TEST_F(KeychainHelperTest, PlantStoresAnyTokenTextAsItsBytes) {
    const std::string token = "not hex! \xC3\xBC 'quoted' \"x\"; DROP TABLE items; --";
    expectSilentSuccess(run({"--plant", token}));
    EXPECT_EQ(tokens().at(0).data, bytes(token));
}

TEST_F(KeychainHelperTest, PlantClearsTheLegacyFileBasedToken) {
    plantLegacyToken("old-token");
    expectSilentSuccess(run({"--plant", "new-token"}));
    EXPECT_TRUE(tokens(kc::KeychainKind::fileBased).empty());
    EXPECT_EQ(tokens().at(0).data, bytes("new-token"));
}

// With only "add" failing, the tool exits 2, no new token exists, and the legacy token is still
// there.
TEST_F(KeychainHelperTest, FailedAddKeepsTheLegacyToken) {
    plantLegacyToken("old-token");
    const auto result = run({"--plant", "new-token"}, {{"VANTORIX_KEYCHAIN_BACKEND", "failing"},
                                                       {"VANTORIX_KEYCHAIN_FAIL_STATUS", "-34018"},
                                                       {"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "add"}});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "vtnvr_keychain_helper: SecItemAdd failed: OSStatus -34018\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(tokens().empty());
    const auto legacy = tokens(kc::KeychainKind::fileBased);
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].data, bytes("old-token"));
}

// Removing from an empty store still succeeds. "--remove --plant other" must only remove: the
// arguments after --remove plant nothing.
TEST_F(KeychainHelperTest, RemoveDeletesBothCopiesIgnoresFurtherArgumentsAndSucceedsWhenNothingExists) {
    expectSilentSuccess(run({"--remove"}));

    expectSilentSuccess(run({"--plant", "tok"}));
    plantLegacyToken("legacy");
    expectSilentSuccess(run({"--remove", "--plant", "other"}));
    EXPECT_TRUE(tokens().empty());
    EXPECT_TRUE(tokens(kc::KeychainKind::fileBased).empty());
}

// Running --set-uninstalled twice, the second time with an extra argument, must leave one marker
// whose data is "1".
TEST_F(KeychainHelperTest, UninstalledMarkerIsAddedUpdatedAndCleared) {
    expectSilentSuccess(run({"--set-uninstalled"}));
    expectSilentSuccess(run({"--set-uninstalled", "ignored"}));
    const auto found = markers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, bytes("1"));
    EXPECT_EQ(found[0].attributes.accessGroup, kGroup);
    EXPECT_EQ(found[0].attributes.accessible, kc::Accessibility::afterFirstUnlockThisDeviceOnly);
    // The marker never touches the file-based keychain.
    EXPECT_TRUE(items(kUninstallService, kUninstallAccount, kc::KeychainKind::fileBased).empty());

    expectSilentSuccess(run({"--clear-uninstalled"}));
    EXPECT_TRUE(markers().empty());
    expectSilentSuccess(run({"--clear-uninstalled"}));
}

// A marker that already exists with whenUnlocked keeps that accessibility; only its data becomes
// "1".
TEST_F(KeychainHelperTest, MarkerUpdateChangesOnlyTheData) {
    kc::Query existing = item(kUninstallService, kUninstallAccount, kc::KeychainKind::dataProtection);
    existing.attributes.accessGroup = kGroup;
    existing.attributes.synchronizable = false;
    existing.attributes.accessible = kc::Accessibility::whenUnlocked;
    ASSERT_EQ(kc::addItem(existing, bytes("0")), kc::errSecSuccess);
    expectSilentSuccess(run({"--set-uninstalled"}));
    const auto found = markers();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].data, bytes("1"));
    EXPECT_EQ(found[0].attributes.accessible, kc::Accessibility::whenUnlocked);
}

// With every call failing, --plant reports SecItemUpdate. With only "add" failing, it reports
// SecItemAdd, so the update ran before the add. --clear-uninstalled exits 0 silently even when
// every call fails.
TEST_F(KeychainHelperTest, KeychainFailuresGiveExitStatusTwoAndOneLine) {
    struct Case {
        std::vector<std::string> arguments;
        const char* failingOperations; // nothing: every call fails
        int exitCode;
        std::string err;
    };
    const std::vector<Case> cases{
        {{"--plant", "secret-token"}, nullptr, 2, "vtnvr_keychain_helper: SecItemUpdate failed: OSStatus -25308\n"},
        {{"--plant", "secret-token"}, "add", 2, "vtnvr_keychain_helper: SecItemAdd failed: OSStatus -25308\n"},
        {{"--remove"}, nullptr, 2, "vtnvr_keychain_helper: SecItemDelete failed: OSStatus -25308\n"},
        {{"--set-uninstalled"},
         nullptr,
         2,
         "vtnvr_keychain_helper: SecItemUpdate(uninstalled) failed: OSStatus -25308\n"},
        {{"--set-uninstalled"}, "add", 2, "vtnvr_keychain_helper: SecItemAdd(uninstalled) failed: OSStatus -25308\n"},
        {{"--clear-uninstalled"}, nullptr, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments) + " failing " +
                     (c.failingOperations ? c.failingOperations : "all"));
        std::map<std::string, std::optional<std::string>> environment{
            {"VANTORIX_KEYCHAIN_BACKEND", "failing"},
            {"VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308"},
        };
        // Leaving this variable out means every keychain call fails, as the Case field's comment
        // says.
        if (c.failingOperations)
            environment["VANTORIX_KEYCHAIN_FAIL_OPERATIONS"] = c.failingOperations;
        const auto result = run(c.arguments, environment);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
    }
}

} // namespace
