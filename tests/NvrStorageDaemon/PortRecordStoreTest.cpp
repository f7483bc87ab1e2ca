// The port record stores against the real keychain layer: its file store in a temporary directory, its
// failing backend, and (in a child process on a private session bus) a running gnome-keyring.

#include "NvrStorageDaemon/PortRecordStore.hpp"

#include "support/AsyncTesting.hpp"
#include "support/ChildProcess.hpp"
#include "support/KeychainChildTest.hpp"
#include "support/KeychainSandbox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unistd.h>

namespace kc = platform::keychain;
using nvr::DaemonStandbyPortRecord;
using nvr::DaemonStandbyPortStore;
using nvr::MachinePortRecord;
using nvr::MachinePortStore;
using testing_support::KeychainSandbox;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

// Machine UUID that the fixture's stores name their items after unless a test passes another; an
// item's service name is a store's prefix directly followed by this string.
constexpr const char* kMachineUUID = "00000000-0000-0000-0000-000000000001";
// Environment variable read by the child test, which runs only when it holds "secret-service"; the
// parent test sets it for its child process.
constexpr const char* kChildMode = "VT_PORT_STORE_TEST_CHILD";

// For each store type, the expected service-name prefix and two different records, so that a
// second save can be told apart from the first.
template <class Store> struct Samples;
template <> struct Samples<MachinePortStore> {
    static constexpr std::string_view service = "com.vantorix.nvr.machine-port.";
    // The first record has both ports and a fractional date; the second has no HTTP port and a
    // date of zero.
    static MachinePortRecord first() { return {12543, 12580, "installer", platform::Date(756'000'000.25)}; }
    static MachinePortRecord second() { return {443, std::nullopt, "daemon", platform::Date(0)}; }
};
template <> struct Samples<DaemonStandbyPortStore> {
    static constexpr std::string_view service = "com.vantorix.nvr.daemon-standby-port.";
    // A negative fractional date and a large one, so that both must survive the round trip through
    // the stored data.
    static DaemonStandbyPortRecord first() { return {12544, platform::Date(-1.5)}; }
    static DaemonStandbyPortRecord second() { return {9000, platform::Date(1e9)}; }
};

// Every item of the store's base query, with its data.
std::vector<kc::Item> itemsOf(const kc::Query& query) {
    auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::all});
    if (result.status == kc::errSecItemNotFound)
        return {};
    EXPECT_EQ(result.status, kc::errSecSuccess);
    return result.items;
}

// Runs `operation` and expects it to throw `expected`.
template <class Error, class F> void expectError(const Error& expected, F&& operation) {
    try {
        operation();
        ADD_FAILURE() << "no error; expected " << expected.debugDescription();
    } catch (const Error& error) {
        EXPECT_EQ(error, expected) << error.debugDescription();
    }
}

// The stored item data as a string, so that tests can compare it with exact JSON text.
std::string text(const kc::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Each test gets its own KeychainSandbox, whose temporary directory holds the file store, and its
// own io_context on which the stores run.
template <class Store> class PortRecordStoreTest : public ::testing::Test {
protected:
    // Drives the operation to completion on the fixture's context and returns its value. An
    // exception thrown inside reaches the caller, which expectError relies on.
    template <class T> T run(asio::awaitable<T> operation) {
        return testing_support::runOn(context, std::move(operation));
    }
    // The UUID provider captures its own copy of uuid, so it gives the same answer for the store's
    // whole life; the domain defaults to user.
    std::unique_ptr<Store> store(std::string uuid = kMachineUUID, kc::Domain domain = kc::Domain::user) {
        return std::make_unique<Store>([uuid] { return uuid; }, domain, context.get_executor());
    }

    KeychainSandbox sandbox;
    asio::io_context context;
};

using StoreTypes = ::testing::Types<MachinePortStore, DaemonStandbyPortStore>;
// Each typed test below runs once for the machine port store and once for the daemon standby port
// store.
TYPED_TEST_SUITE(PortRecordStoreTest, StoreTypes);

TYPED_TEST(PortRecordStoreTest, KeepsOneItemThroughSaveLoadReplaceAndDelete) {
    using S = Samples<TypeParam>;
    auto store = this->store();
    // Loading and deleting when no item exists: load gives no record, and delete does not throw.
    EXPECT_EQ(this->run(store->load()), std::nullopt);
    this->run(store->deleteItem());

    this->run(store->save(S::first()));
    EXPECT_EQ(this->run(store->load()), S::first());
    this->run(store->save(S::second()));
    EXPECT_EQ(this->run(store->load()), S::second());
    // The second save replaced the first item's data rather than adding a second item.
    EXPECT_EQ(itemsOf(store->baseQuery()).size(), 1u);

    this->run(store->deleteItem());
    EXPECT_EQ(this->run(store->load()), std::nullopt);
    EXPECT_TRUE(itemsOf(store->baseQuery()).empty());
}

TYPED_TEST(PortRecordStoreTest, NamesItsItemAfterTheMachineAndAddsItForThisDeviceOnly) {
    auto store = this->store();
    this->run(store->save(Samples<TypeParam>::first()));
    const auto query = store->baseQuery();
    EXPECT_EQ(query.keychain, kc::KeychainKind::dataProtection);
    EXPECT_EQ(query.domain, kc::Domain::user);
    auto items = itemsOf(query);
    ASSERT_EQ(items.size(), 1u);
    const auto& attributes = items[0].attributes;
    // The service is the type's prefix followed directly by the machine UUID, so each machine gets
    // its own item.
    EXPECT_EQ(attributes.service, std::string(Samples<TypeParam>::service) + kMachineUUID);
    EXPECT_EQ(attributes.account, std::string(TypeParam::account));
    EXPECT_EQ(attributes.accessGroup, "K3RW8TPN5D.com.vantorix.mac.pellucam2");
    EXPECT_EQ(attributes.synchronizable, false);
    EXPECT_EQ(attributes.accessible, kc::Accessibility::afterFirstUnlockThisDeviceOnly);

    // Another machine UUID is another item.
    auto other = this->store("00000000-0000-0000-0000-000000000002");
    // A store for another UUID sees no record, and its save leaves the first store's record
    // untouched.
    EXPECT_EQ(this->run(other->load()), std::nullopt);
    this->run(other->save(Samples<TypeParam>::second()));
    EXPECT_EQ(this->run(store->load()), Samples<TypeParam>::first());
}

TYPED_TEST(PortRecordStoreTest, AnItemThatIsNotTheRecordFailsToDecodeAndStays) {
    auto store = this->store();
    // None of these payloads is a valid record: text that is not JSON, an empty object, an array,
    // an object with a string where a number belongs, and empty data.
    for (std::string_view data : {"not json", "{}", "[]", "{\"standbyPort\":\"1\",\"lastUpdatedAt\":0}", ""}) {
        SCOPED_TRACE(data);
        ASSERT_EQ(kc::addItem(store->baseQuery(), kc::Bytes(data.begin(), data.end())), kc::errSecSuccess);
        // load reports decodeFailure without removing or rewriting the item, as the two checks
        // below confirm.
        expectError(TypeParam::Error::decodeFailure(), [&] { this->run(store->load()); });
        auto items = itemsOf(store->baseQuery());
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(text(*items[0].data), data);
        // Removed by hand so that the next payload's add does not meet an existing item.
        ASSERT_EQ(kc::deleteItems(store->baseQuery()), kc::errSecSuccess);
    }
}

TYPED_TEST(PortRecordStoreTest, ReportsTheStatusOfAFailingKeychain) {
    auto store = this->store();
    // Selects the failing backend with this status; each block below names the one operation that
    // fails in it.
    ScopedEnvironment backend("VANTORIX_KEYCHAIN_BACKEND", "failing");
    ScopedEnvironment status("VANTORIX_KEYCHAIN_FAIL_STATUS", "-25308");
    const auto failure = TypeParam::Error::keychainFailure(-25308);
    {
        ScopedEnvironment operations("VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "copy");
        expectError(failure, [&] { this->run(store->load()); });
    }
    {
        ScopedEnvironment operations("VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "delete");
        expectError(failure, [&] { this->run(store->deleteItem()); });
    }
    {
        // A refused update is reported as it is: no add is tried.
        ScopedEnvironment operations("VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "update");
        expectError(failure, [&] { this->run(store->save(Samples<TypeParam>::first())); });
        // Only update fails in this block, so this copy still works, and it shows that nothing was
        // added.
        EXPECT_TRUE(itemsOf(store->baseQuery()).empty());
    }
    {
        // The update finds no item; the add that follows is refused with its own status.
        ScopedEnvironment operations("VANTORIX_KEYCHAIN_FAIL_OPERATIONS", "add");
        // Replaces the outer status for this block only, so the expected -25291 shows that the
        // add's own status is reported, not the update's.
        ScopedEnvironment addStatus("VANTORIX_KEYCHAIN_FAIL_STATUS", "-25291");
        expectError(TypeParam::Error::keychainFailure(-25291),
                    [&] { this->run(store->save(Samples<TypeParam>::first())); });
        EXPECT_TRUE(itemsOf(store->baseQuery()).empty());
    }
}

class MachinePortStoreTest : public PortRecordStoreTest<MachinePortStore> {};

TEST_F(MachinePortStoreTest, WritesCompactJsonWithoutAnAbsentHttpPort) {
    auto s = store();
    run(s->save({443, std::nullopt, "daemon", platform::Date(0)}));
    auto items = itemsOf(s->baseQuery());
    ASSERT_EQ(items.size(), 1u);
    // Compact JSON: keys in this order, no spaces, and no httpPort key when the port is absent; a
    // date of zero is written as 0.
    EXPECT_EQ(text(*items[0].data), R"({"httpsPort":443,"lastUpdatedBy":"daemon","lastUpdatedAt":0})");
    run(s->save({443, 80, "daemon", platform::Date(0.5)}));
    items = itemsOf(s->baseQuery());
    // A present HTTP port sits between httpsPort and lastUpdatedBy, and a fractional date keeps
    // its fraction.
    EXPECT_EQ(text(*items[0].data), R"({"httpsPort":443,"httpPort":80,"lastUpdatedBy":"daemon","lastUpdatedAt":0.5})");
}

TEST_F(MachinePortStoreTest, ReadsDatesFromIntegersAndFractionsAndHttpPortFromNull) {
    auto s = store();
    const struct {
        std::string_view json;
        MachinePortRecord expected;
    } cases[] = {
        {R"({"httpsPort":1,"lastUpdatedBy":"x","lastUpdatedAt":0})", {1, std::nullopt, "x", platform::Date(0)}},
        {R"({"lastUpdatedAt":-12.75,"lastUpdatedBy":"","httpPort":null,"httpsPort":2,"other":true})",
         {2, std::nullopt, "", platform::Date(-12.75)}},
        {R"({"httpsPort":3,"httpPort":4,"lastUpdatedBy":"y","lastUpdatedAt":1e3})", {3, 4, "y", platform::Date(1000)}},
    };
    // The cases show that keys may come in any order, unknown keys are ignored, httpPort may be
    // null, and a date may be an integer, a negative fraction or in exponent form (1e3 reads as
    // 1000).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        // Raw JSON goes straight into the keychain under the store's base query, bypassing save,
        // so only load's decoding is under test.
        ASSERT_EQ(kc::addItem(s->baseQuery(), kc::Bytes(c.json.begin(), c.json.end())), kc::errSecSuccess);
        EXPECT_EQ(run(s->load()), c.expected);
        ASSERT_EQ(kc::deleteItems(s->baseQuery()), kc::errSecSuccess);
    }
    // Pins the offset, in seconds, of Date's zero after the Unix epoch; the dates above count
    // seconds from that zero.
    EXPECT_EQ(platform::Date(0).timeIntervalSince1970(), 978307200.0);

    // Rejected: a missing lastUpdatedBy, a fractional httpsPort, a string httpPort and a string
    // date. Only the error type is checked here.
    for (std::string_view json :
         {R"({"httpsPort":1,"lastUpdatedAt":0})", R"({"httpsPort":1.5,"lastUpdatedBy":"x","lastUpdatedAt":0})",
          R"({"httpsPort":1,"httpPort":"80","lastUpdatedBy":"x","lastUpdatedAt":0})",
          R"({"httpsPort":1,"lastUpdatedBy":"x","lastUpdatedAt":"2001-01-01"})"}) {
        SCOPED_TRACE(json);
        ASSERT_EQ(kc::addItem(s->baseQuery(), kc::Bytes(json.begin(), json.end())), kc::errSecSuccess);
        EXPECT_THROW(run(s->load()), MachinePortStore::Error);
        ASSERT_EQ(kc::deleteItems(s->baseQuery()), kc::errSecSuccess);
    }
}

TEST_F(MachinePortStoreTest, ADateWithoutJsonFormFailsToEncodeBeforeAnyKeychainCall) {
    auto s = store();
    // Every keychain call would fail with -25291; the encoding failure comes first.
    ScopedEnvironment backend("VANTORIX_KEYCHAIN_BACKEND", "failing");
    // NaN and infinity have no JSON number form.
    for (double seconds : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        expectError(MachinePortStore::Error::encodeFailure(), [&] {
            run(s->save({1, std::nullopt, "x", platform::Date(seconds)}));
        });
    }
}

TEST_F(MachinePortStoreTest, AnUpdateKeepsTheItemsOtherAttributes) {
    auto s = store();
    auto query = s->baseQuery();
    query.attributes.accessible = kc::Accessibility::whenUnlocked;
    query.attributes.label = "kept";
    // The item is added with a non-default accessibility, a label, and "{}" as data, which is not
    // a valid record.
    ASSERT_EQ(kc::addItem(query, kc::Bytes{'{', '}'}), kc::errSecSuccess);
    run(s->save({1, std::nullopt, "x", platform::Date(0)}));
    auto items = itemsOf(s->baseQuery());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].attributes.accessible, kc::Accessibility::whenUnlocked);
    // save updated the existing item in place: its accessibility and label survive, and there is
    // still one item.
    EXPECT_EQ(items[0].attributes.label, "kept");
}

TEST(PortStoreErrorTest, EqualityComparesStatusesOfKeychainFailuresOnly) {
    using E = MachinePortStore::Error;
    // keychainFailure values are equal only when their statuses are equal. decodeFailure and
    // encodeFailure each equal only themselves, and neither equals a keychainFailure.
    EXPECT_EQ(E::keychainFailure(-25308), E::keychainFailure(-25308));
    EXPECT_NE(E::keychainFailure(-25308), E::keychainFailure(-25300));
    EXPECT_NE(E::keychainFailure(0), E::decodeFailure());
    EXPECT_EQ(E::decodeFailure(), E::decodeFailure());
    EXPECT_NE(E::decodeFailure(), E::encodeFailure());
    EXPECT_EQ(E::keychainFailure(-25308).debugDescription(), "keychainFailure(-25308)");
    EXPECT_EQ(E::keychainFailure(-25308).status(), -25308);
    // The two stores' errors are different types.
    EXPECT_FALSE((std::is_same_v<MachinePortStore::Error, DaemonStandbyPortStore::Error>));
}

TEST(PortRecordStoreDomainTest, TheDaemonSideUsesTheSystemKeychain) {
    // processKeychainDomain gives system for an effective user ID of 0 and user otherwise.
    EXPECT_EQ(nvr::processKeychainDomain(), ::geteuid() == 0 ? kc::Domain::system : kc::Domain::user);
    KeychainSandbox sandbox;
    asio::io_context context;
    MachinePortStore store([] { return std::string(kMachineUUID); }, kc::Domain::system, context.get_executor());
    testing_support::runOn(context, store.save({1, std::nullopt, "root", platform::Date(0)}));
    // A system-domain store writes under the sandbox's system subdirectory and creates no user
    // subdirectory.
    EXPECT_TRUE(std::filesystem::exists(sandbox.directory().path() / "system"));
    EXPECT_FALSE(std::filesystem::exists(sandbox.directory().path() / "user"));
}

// A running gnome-keyring: libsecret keeps one bus connection per process, so the round trip runs in a child
// copy of this program inside a private session bus.
TEST(PortRecordStoreSecretServiceTest, RoundTripsThroughARunningGnomeKeyring) {
    // Skips when a gnome-keyring program is missing; the returned value names that program.
    if (auto missing = testing_support::missingGnomeKeyringProgram())
        GTEST_SKIP() << *missing << " is not installed";
    TemporaryDirectory home;
    const auto result = testing_support::runKeychainChildTest(
        home, {"DISABLED_PortRecordStoreSecretServiceChild.*", kChildMode, "secret-service", true, "secret-service"});
    testing_support::expectChildTestPassed(result);
    // The file store left no directory in the child's home.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "files"));
}

// The DISABLED_ prefix keeps googletest from running this test in a normal run; the environment
// check below also skips it when it starts without the child mode.
TEST(DISABLED_PortRecordStoreSecretServiceChild, RoundTrip) {
    const char* mode = std::getenv(kChildMode);
    if (!mode || std::string_view(mode) != "secret-service")
        GTEST_SKIP() << "runs inside PortRecordStoreSecretServiceTest";
    asio::io_context context;
    MachinePortStore machine([] { return std::string(kMachineUUID); }, kc::Domain::user, context.get_executor());
    DaemonStandbyPortStore standby([] { return std::string(kMachineUUID); }, kc::Domain::user, context.get_executor());
    auto run = [&](auto operation) { return testing_support::runOn(context, std::move(operation)); };

    EXPECT_EQ(run(machine.load()), std::nullopt);
    const MachinePortRecord record{12543, 12580, "installer", platform::Date(756'000'000.25)};
    run(machine.save(record));
    // Saving the same record twice must still leave one item, as checked below.
    run(machine.save(record));
    run(standby.save({12544, platform::Date(1)}));
    EXPECT_EQ(run(machine.load()), record);
    EXPECT_EQ(run(standby.load()), (DaemonStandbyPortRecord{12544, platform::Date(1)}));
    EXPECT_EQ(itemsOf(machine.baseQuery()).size(), 1u);
    // The item sits in the data-protection keychain only.
    auto fileBased = machine.baseQuery();
    // The same query aimed at the file-based keychain must find nothing.
    fileBased.keychain = kc::KeychainKind::fileBased;
    EXPECT_TRUE(itemsOf(fileBased).empty());
    run(machine.deleteItem());
    EXPECT_EQ(run(machine.load()), std::nullopt);
    // Deleting the machine record leaves the standby record under the same UUID, so the two stores
    // keep separate items.
    EXPECT_EQ(run(standby.load()), (DaemonStandbyPortRecord{12544, platform::Date(1)}));
}

} // namespace
