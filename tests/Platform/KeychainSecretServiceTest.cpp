// The user domain against a real Secret Service. libsecret keeps one bus connection per process, so the
// checks run in a child copy of this test program started inside a private session bus with its own
// unlocked gnome-keyring; the parent only starts it and reads its verdict.

#include "Platform/Keychain/Keychain.hpp"
#include "Platform/Keychain/KeychainBackend.hpp"

#include "support/KeychainChildTest.hpp"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace kc = platform::keychain;
using testing_support::runChild;
using testing_support::TemporaryDirectory;

namespace {

constexpr const char* kChildMode = "VT_KEYCHAIN_TEST_CHILD";

kc::Bytes bytesOf(std::string_view text) {
    return kc::Bytes(text.begin(), text.end());
}

kc::Query userItem(std::string service, std::optional<std::string> account,
                   kc::KeychainKind keychain = kc::KeychainKind::fileBased) {
    kc::Query query;
    query.domain = kc::Domain::user;
    query.keychain = keychain;
    query.attributes.service = std::move(service);
    query.attributes.account = std::move(account);
    return query;
}

std::vector<kc::Item> all(const kc::Query& query) {
    auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::all});
    if (result.status == kc::errSecItemNotFound)
        return {};
    EXPECT_EQ(result.status, kc::errSecSuccess);
    return std::move(result.items);
}

bool childMode(const char* mode) {
    const char* value = std::getenv(kChildMode);
    return value && std::string_view(value) == mode;
}

// Stores an item as another Secret Service client (or an earlier version of this store) could: through libsecret,
// with this store's schema and attributes, whatever its size. It goes to the service's in-memory session
// collection, which a search covers as it covers the default one, so that large items do not have the keyring
// file rewritten on every store.
void storeAsAnotherClient(const std::string& service, const std::string& secret) {
    static const SecretSchema schema = {"com.vantorix.keychain.GenericPassword",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"keychain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* error = nullptr;
    secret_password_store_sync(&schema, SECRET_COLLECTION_SESSION, service.c_str(), secret.c_str(), nullptr, &error,
                               "keychain", "file-based", "service", service.c_str(), "account", "user", "access-group",
                               "", "synchronizable", "false", "accessible", "whenUnlocked", nullptr);
    if (error) {
        ADD_FAILURE() << "storing " << service << " failed: " << error->message;
        g_error_free(error);
    }
}

// Every item's data by its service (absent when listed without it), from one listing of both kinds' items.
std::map<std::string, std::optional<kc::Bytes>> listedData() {
    std::map<std::string, std::optional<kc::Bytes>> data;
    for (auto& item : all(kc::Query{}))
        data[item.attributes.service.value_or("")] = std::move(item.data);
    return data;
}

TEST(KeychainSecretServiceTest, UserDomainKeepsItemsInARunningSecretService) {
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed; the Secret Service checks need it";
    if (!testing_support::programInPath("secret-tool"))
        GTEST_SKIP() << "secret-tool is not installed; the Secret Service checks need it";
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_KeychainSecretServiceChild.*", kChildMode, "secret-service", true, std::nullopt});
    testing_support::expectChildTestPassed(result);
    // Nothing fell back to the file store.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "files" / "user"));
}

TEST(KeychainSecretServiceTest, UserDomainFallsBackToTheFileStoreWithOneWarningWithoutABus) {
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_KeychainFallbackChild.*", kChildMode, "fallback", false, std::nullopt});
    testing_support::expectChildTestPassed(result);
    EXPECT_TRUE(std::filesystem::exists(home.path() / "files" / "user" / "file-based.sqlite3"));
}

TEST(KeychainSecretServiceTest, TheLargestAcceptedSecretReadsBackAndALargerOneChangesNothing) {
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed; the Secret Service checks need it";
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_KeychainSecretSizeChild.*", kChildMode, "secret-size", true, std::nullopt});
    testing_support::expectChildTestPassed(result);
}

TEST(KeychainSecretServiceTest, LargeItemsStoredByAnotherClientReadOneToACallAndLeaveTheServiceRunning) {
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed; the Secret Service checks need it";
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_KeychainStoredElsewhereChild.*", kChildMode, "stored-elsewhere", true, std::nullopt});
    testing_support::expectChildTestPassed(result);
}

TEST(KeychainSecretServiceTest, AttributeTextsUpToTheLimitGoInAndLongerOnesAreRefusedBeforeAnyCall) {
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed; the Secret Service checks need it";
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_KeychainAttributeSizeChild.*", kChildMode, "attribute-size", true, std::nullopt});
    testing_support::expectChildTestPassed(result);
}

// The child halves: disabled in a normal run, started by the tests above.

TEST(DISABLED_KeychainStoredElsewhereChild, EachSecretComesBackAloneAndAnUnreadableOneFailsOnItsOwn) {
    if (!childMode("stored-elsewhere"))
        GTEST_SKIP() << "runs inside KeychainSecretServiceTest";
    std::map<std::string, std::optional<kc::Bytes>> expected;
    for (const std::string service : {"own-1", "own-2", "own-3"}) {
        ASSERT_EQ(kc::addItem(userItem(service, "user"), bytesOf("pw of " + service)), kc::errSecSuccess);
        expected[service] = bytesOf("pw of " + service);
    }

    // An item whose secret the service will not send: a listing gives it without its data, and a warning, and every
    // other item whole; a lookup of it fails; a lookup of another item, or of the first of all, never asks for it;
    // an update that would have to put its secret back changes nothing.
    std::vector<std::string> warnings;
    kc::setWarningHandler([&](std::string_view message) { warnings.emplace_back(message); });
    kc::detail::secret_service::failSecretReadsForTesting("own-2");
    auto withoutOwn2 = expected;
    withoutOwn2["own-2"] = std::nullopt;
    EXPECT_EQ(listedData(), withoutOwn2);
    EXPECT_EQ(warnings.size(), 1u);
    for (const auto& warning : warnings)
        EXPECT_EQ(warning.find("pw of"), std::string::npos) << warning;
    EXPECT_NE(kc::copyMatching(userItem("own-2", "user"), {.returnData = true}).status, kc::errSecSuccess);
    EXPECT_EQ(kc::copyMatching(userItem("own-3", "user"), {.returnData = true}).items.at(0).data, expected["own-3"]);
    EXPECT_EQ(kc::copyMatching(kc::Query{}, {.returnData = true}).items.at(0).data, expected["own-1"]);
    EXPECT_NE(kc::updateItems(userItem("own-2", "user"), {.data = bytesOf("new")}), kc::errSecSuccess);
    kc::detail::secret_service::failSecretReadsForTesting(std::nullopt);
    EXPECT_EQ(listedData(), expected);
    EXPECT_EQ(warnings.size(), 1u);
    ASSERT_EQ(kc::deleteItems(kc::Query{}), kc::errSecSuccess);
    expected.clear();

    // Eight secrets of 8 MiB, stored past this store's limit and alone in the keychain: loaded together they filled a
    // reply past the 64 MiB a D-Bus array holds, the listing (or a lookup) failed and the service exited, taking
    // every item with it.
    for (std::size_t i = 0; i < 8; ++i) {
        const std::string service = "big-" + std::to_string(i);
        const std::string secret(std::size_t{8} << 20, static_cast<char>('a' + i));
        storeAsAnotherClient(service, secret);
        expected[service] = kc::Bytes(secret.begin(), secret.end());
    }
    // Compared whole, not printed: a mismatch would dump megabytes.
    EXPECT_TRUE(listedData() == expected) << "a listing lost or changed a secret";
    const auto big = kc::copyMatching(userItem("big-5", "user"), {.returnData = true});
    EXPECT_EQ(big.status, kc::errSecSuccess);
    EXPECT_TRUE(big.items.size() == 1 && big.items[0].data == expected["big-5"]);
    // The service still runs: a new item goes in and reads back.
    EXPECT_EQ(kc::addItem(userItem("after", "user"), bytesOf("later")), kc::errSecSuccess);
    const auto after = kc::copyMatching(userItem("after", "user"), {.returnData = true});
    EXPECT_EQ(after.status, kc::errSecSuccess);
    EXPECT_EQ(after.items.size() == 1 ? after.items[0].data : std::nullopt, bytesOf("later"));
}

TEST(DISABLED_KeychainAttributeSizeChild, TextsUpToTheLimitGoInAndLongerOnesAreRefusedBeforeAnyCall) {
    if (!childMode("attribute-size"))
        GTEST_SKIP() << "runs inside KeychainSecretServiceTest";
    constexpr std::size_t largest = kc::detail::secret_service::maxAttributeSize;
    auto stored = userItem("svc", "user");
    stored.attributes.comment = "c";
    ASSERT_EQ(kc::addItem(stored, bytesOf("pw")), kc::errSecSuccess);
    const auto storedAttributes = all(kc::Query{}).at(0).attributes;

    struct Kind {
        const char* name;
        std::optional<std::string> kc::Attributes::*text;
    };
    const std::vector<Kind> kinds{{"service", &kc::Attributes::service},
                                  {"account", &kc::Attributes::account},
                                  {"access group", &kc::Attributes::accessGroup},
                                  {"comment", &kc::Attributes::comment},
                                  {"label", &kc::Attributes::label}};
    // One byte over the limit; and 70 MiB, more than a D-Bus array holds: sent, it closed this process's bus
    // connection and every later call failed. Each text moves from call to call, as copying 70 MiB takes a while.
    std::string over(largest + 1, 'o');
    std::string huge(std::size_t{70} << 20, 'h');
    for (const auto& kind : kinds) {
        for (std::string* text : {&over, &huge}) {
            SCOPED_TRACE(std::string(kind.name) + ", " + std::to_string(text->size()) + " bytes");
            // As an item's attribute, as a query's value and as a change.
            kc::Query query;
            query.attributes.*kind.text = std::move(*text);
            EXPECT_EQ(kc::addItem(query, bytesOf("x")), kc::errSecParam);
            EXPECT_EQ(kc::copyMatching(query, {.returnData = true}).status, kc::errSecParam);
            EXPECT_EQ(kc::updateItems(query, {.data = bytesOf("x")}), kc::errSecParam);
            EXPECT_EQ(kc::deleteItems(query), kc::errSecParam);
            kc::Changes changes{std::move(query.attributes), std::nullopt};
            EXPECT_EQ(kc::updateItems(userItem("svc", "user"), changes), kc::errSecParam);
            *text = std::move(*(changes.attributes.*kind.text));
            // The next call works, and nothing changed.
            const auto found = all(kc::Query{});
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].attributes, storedAttributes);
            EXPECT_EQ(found[0].data, bytesOf("pw"));
        }
        // A text of the largest size goes in, matches exactly and reads back whole.
        SCOPED_TRACE(kind.name);
        const std::string longest(largest, kind.name[0]);
        auto item = userItem("at-limit", "user");
        item.attributes.*kind.text = longest;
        ASSERT_EQ(kc::addItem(item, bytesOf("long")), kc::errSecSuccess);
        kc::Query query;
        query.attributes.*kind.text = longest;
        const auto found = all(query);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].attributes.*kind.text == longest);
        EXPECT_EQ(found[0].data, bytesOf("long"));
        EXPECT_EQ(kc::deleteItems(query), kc::errSecSuccess);
    }
}

TEST(DISABLED_KeychainSecretSizeChild, LargestReadsBackWholeAndLargerIsRefusedBeforeAnyCall) {
    if (!childMode("secret-size"))
        GTEST_SKIP() << "runs inside KeychainSecretServiceTest";
    constexpr std::size_t largest = kc::detail::secret_service::maxSecretSize;
    // Every byte value, in an order that a shifted, cut or repeated copy would not reproduce.
    auto secretOf = [](std::size_t size, std::uint8_t seed) {
        kc::Bytes secret(size);
        for (std::size_t i = 0; i < size; ++i)
            secret[i] = static_cast<std::uint8_t>((i * 131 + i / 256 + seed) & 0xff);
        return secret;
    };
    auto item = userItem("svc", "user1");
    item.attributes.comment = R"({"c":1})";
    ASSERT_EQ(kc::addItem(item, bytesOf("pw1")), kc::errSecSuccess);

    // One byte over the limit; one byte short of 64 MiB, which the service stored but could not send back (it
    // exited instead); 64 MiB, which no D-Bus array holds once encrypted.
    for (const std::size_t size : {largest + 1, (std::size_t{64} << 20) - 1, std::size_t{64} << 20}) {
        SCOPED_TRACE(size);
        kc::Changes changes;
        changes.attributes.account = "user2";
        changes.attributes.comment = R"({"c":2})";
        changes.data = kc::Bytes(size, 'x');
        EXPECT_EQ(kc::updateItems(userItem("svc", std::nullopt), changes), kc::errSecParam);
        EXPECT_EQ(kc::addItem(userItem("svc-b", "user2"), *changes.data), kc::errSecParam);
        const auto found = all(kc::Query{});
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].attributes.account, "user1");
        EXPECT_EQ(found[0].attributes.comment, R"({"c":1})");
        EXPECT_EQ(found[0].data, bytesOf("pw1"));
    }

    // The largest secret goes in by an update and by an add, and both come back whole, alone and in a listing.
    kc::Changes changes;
    changes.attributes.account = "user2";
    changes.attributes.comment = R"({"c":2})";
    changes.data = secretOf(largest, 1);
    ASSERT_EQ(kc::updateItems(userItem("svc", std::nullopt), changes), kc::errSecSuccess);
    ASSERT_EQ(kc::addItem(userItem("svc-b", "user2"), secretOf(largest, 2)), kc::errSecSuccess);
    const auto one = kc::copyMatching(userItem("svc", std::nullopt), {.returnData = true});
    ASSERT_EQ(one.status, kc::errSecSuccess);
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].attributes.account, "user2");
    EXPECT_EQ(one.items[0].attributes.comment, R"({"c":2})");
    EXPECT_TRUE(one.items[0].data == changes.data) << "the largest secret did not read back byte for byte";

    // More items than a load of secrets once took: every secret still comes back with its own item, in order.
    const std::size_t small = 9;
    for (std::size_t i = 0; i < small; ++i)
        ASSERT_EQ(kc::addItem(userItem("svc-" + std::to_string(i), "user"), bytesOf("pw-" + std::to_string(i))),
                  kc::errSecSuccess);
    const auto listed = all(kc::Query{});
    ASSERT_EQ(listed.size(), small + 2);
    EXPECT_TRUE(listed[0].data == changes.data);
    EXPECT_TRUE(listed[1].data == secretOf(largest, 2));
    for (std::size_t i = 0; i < small; ++i) {
        EXPECT_EQ(listed[i + 2].attributes.service, "svc-" + std::to_string(i));
        EXPECT_EQ(listed[i + 2].data, bytesOf("pw-" + std::to_string(i)));
    }
}

TEST(DISABLED_KeychainSecretServiceChild, ItemsLiveInTheSecretService) {
    if (!childMode("secret-service"))
        GTEST_SKIP() << "runs inside KeychainSecretServiceTest";

    // Add and read back, with every attribute.
    auto item = userItem("svc \"quoted\" 'x'", "acct");
    item.attributes.comment = "{\"json\": [1, 2]}";
    item.attributes.label = "My label";
    item.attributes.accessGroup = "TEAM.group";
    item.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    item.attributes.synchronizable = true;
    ASSERT_EQ(kc::addItem(item, bytesOf("pass word")), kc::errSecSuccess);
    auto found = all(userItem("svc \"quoted\" 'x'", "acct"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].attributes, item.attributes);
    EXPECT_EQ(found[0].data, bytesOf("pass word"));

    // Another Secret Service client sees the same item.
    const auto lookup = runChild({"secret-tool", "lookup", "service", "svc \"quoted\" 'x'", "account", "acct"});
    EXPECT_EQ(lookup.exitCode, 0) << lookup.err;
    EXPECT_EQ(lookup.out, "pass word");

    // Identity and duplicates; the two keychain kinds are separate.
    EXPECT_EQ(kc::addItem(item, bytesOf("again")), kc::errSecDuplicateItem);
    auto dataProtection = item;
    dataProtection.keychain = kc::KeychainKind::dataProtection;
    EXPECT_EQ(all(dataProtection).size(), 0u);
    ASSERT_EQ(kc::addItem(dataProtection, bytesOf("dp")), kc::errSecSuccess);
    EXPECT_EQ(all(dataProtection).at(0).data, bytesOf("dp"));

    // Exact matching.
    ASSERT_EQ(kc::addItem(userItem("svc2", "acct"), bytesOf("plain")), kc::errSecSuccess);
    struct Case {
        const char* name;
        std::function<void(kc::Attributes&)> fill;
        std::vector<std::string> data;
    };
    const std::vector<Case> cases{
        {"nothing set", [](kc::Attributes&) {}, {"pass word", "plain"}},
        {"account", [](kc::Attributes& a) { a.account = "acct"; }, {"pass word", "plain"}},
        {"service prefix does not match", [](kc::Attributes& a) { a.service = "svc"; }, {}},
        {"comment", [](kc::Attributes& a) { a.comment = "{\"json\": [1, 2]}"; }, {"pass word"}},
        {"synchronizable false", [](kc::Attributes& a) { a.synchronizable = false; }, {"plain"}},
        {"accessibility", [](kc::Attributes& a) { a.accessible = kc::Accessibility::afterFirstUnlock; }, {"pass word"}},
        {"empty access group", [](kc::Attributes& a) { a.accessGroup = ""; }, {"plain"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kc::Query query;
        c.fill(query.attributes);
        std::vector<std::string> data;
        for (const auto& i : all(query))
            data.emplace_back(i.data->begin(), i.data->end());
        EXPECT_EQ(data, c.data);
    }

    // Limit one gives the first item made.
    kc::Query any;
    auto first = kc::copyMatching(any, {.returnData = true});
    ASSERT_EQ(first.status, kc::errSecSuccess);
    EXPECT_EQ(first.items.at(0).data, bytesOf("pass word"));

    // Updates change what they set; a clash with another identity changes nothing.
    ASSERT_EQ(kc::updateItems(userItem("svc2", "acct"), {.data = bytesOf("new")}), kc::errSecSuccess);
    EXPECT_EQ(all(userItem("svc2", "acct")).at(0).data, bytesOf("new"));
    kc::Changes comment;
    comment.attributes.comment = "c";
    ASSERT_EQ(kc::updateItems(userItem("svc2", "acct"), comment), kc::errSecSuccess);
    EXPECT_EQ(all(userItem("svc2", "acct")).at(0).attributes.comment, "c");
    EXPECT_EQ(all(userItem("svc2", "acct")).at(0).data, bytesOf("new"));
    ASSERT_EQ(kc::addItem(userItem("svc2", "other"), bytesOf("o")), kc::errSecSuccess);
    kc::Changes clash;
    clash.attributes.account = "other";
    clash.data = bytesOf("lost");
    EXPECT_EQ(kc::updateItems(userItem("svc2", "acct"), clash), kc::errSecDuplicateItem);
    EXPECT_EQ(all(userItem("svc2", "acct")).at(0).data, bytesOf("new"));
    EXPECT_EQ(kc::updateItems(userItem("missing", "acct"), {.data = bytesOf("x")}), kc::errSecItemNotFound);

    // A NUL byte cannot travel in a Secret Service attribute: refused before any call, so "A\0B" never
    // reaches (or replaces) the item of "A".
    ASSERT_EQ(kc::addItem(userItem("A", "acct"), bytesOf("of A")), kc::errSecSuccess);
    const std::string aNulB("A\0B", 3);
    EXPECT_EQ(kc::addItem(userItem(aNulB, "acct"), bytesOf("of A\\0B")), kc::errSecParam);
    EXPECT_EQ(kc::updateItems(userItem(aNulB, "acct"), {.data = bytesOf("x")}), kc::errSecParam);
    kc::Changes nulComment;
    nulComment.attributes.comment = std::string("c\0d", 3);
    EXPECT_EQ(kc::updateItems(userItem("A", "acct"), nulComment), kc::errSecParam);
    EXPECT_EQ(kc::copyMatching(userItem(aNulB, "acct")).status, kc::errSecParam);
    EXPECT_EQ(kc::deleteItems(userItem(aNulB, "acct")), kc::errSecParam);
    EXPECT_EQ(kc::deleteItems(userItem("A", std::string("acct\0", 5))), kc::errSecParam);
    ASSERT_EQ(all(userItem("A", "acct")).size(), 1u);
    EXPECT_EQ(all(userItem("A", "acct")).at(0).data, bytesOf("of A"));
    EXPECT_EQ(all(userItem("A", "acct")).at(0).attributes.comment, std::nullopt);

    // An update whose secret cannot be written leaves the item as it was, its new account undone.
    kc::Changes halfway;
    halfway.attributes.account = "renamed";
    halfway.attributes.comment = "new comment";
    halfway.data = bytesOf("new secret");
    platform::keychain::detail::secret_service::failSecretWritesForTesting(true);
    EXPECT_NE(kc::updateItems(userItem("A", "acct"), halfway), kc::errSecSuccess);
    platform::keychain::detail::secret_service::failSecretWritesForTesting(false);
    EXPECT_EQ(all(userItem("A", "renamed")).size(), 0u);
    ASSERT_EQ(all(userItem("A", "acct")).size(), 1u);
    EXPECT_EQ(all(userItem("A", "acct")).at(0).data, bytesOf("of A"));
    EXPECT_EQ(all(userItem("A", "acct")).at(0).attributes.comment, std::nullopt);
    // The same update goes through whole once the secret can be written.
    ASSERT_EQ(kc::updateItems(userItem("A", "acct"), halfway), kc::errSecSuccess);
    EXPECT_EQ(all(userItem("A", "renamed")).at(0).data, bytesOf("new secret"));
    EXPECT_EQ(all(userItem("A", "renamed")).at(0).attributes.comment, "new comment");

    // Binary data.
    kc::Bytes binary{0, 1, 2, 0xff, 0xfe, 0};
    ASSERT_EQ(kc::addItem(userItem("bin", "acct"), binary), kc::errSecSuccess);
    EXPECT_EQ(all(userItem("bin", "acct")).at(0).data, binary);

    // Deleting removes every match.
    kc::Query svc2;
    svc2.attributes.service = "svc2";
    EXPECT_EQ(kc::deleteItems(svc2), kc::errSecSuccess);
    EXPECT_EQ(kc::deleteItems(svc2), kc::errSecItemNotFound);
    EXPECT_EQ(kc::copyMatching(svc2).status, kc::errSecItemNotFound);
}

TEST(DISABLED_KeychainFallbackChild, ItemsGoToTheFileStoreAfterOneWarning) {
    if (!childMode("fallback"))
        GTEST_SKIP() << "runs inside KeychainSecretServiceTest";
    std::vector<std::string> warnings;
    kc::setWarningHandler([&](std::string_view message) { warnings.emplace_back(message); });
    ASSERT_EQ(kc::addItem(userItem("svc", "acct"), bytesOf("secret-value")), kc::errSecSuccess);
    ASSERT_EQ(kc::copyMatching(userItem("svc", "acct")).status, kc::errSecSuccess);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Secret Service"), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[0].find("secret-value"), std::string::npos);
    kc::setWarningHandler({});
}

} // namespace
