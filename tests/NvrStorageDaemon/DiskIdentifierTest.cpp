/*
 * Tests how DiskIdentifier settles on a machine UUID. A usable machine-id file is reformatted into
 * upper-case UUID text and nothing is stored; otherwise a UUID is synthesized, stored under
 * synthesizedMachineUUIDKey in a user-defaults file and reused later. Each test points a Sources
 * pair at paths inside its own temporary directory, and stored() reads back what
 * resolveMachineUUID left there. The last test starts this binary twice as child processes, with a
 * disabled test as their entry point, to show that concurrent first runs agree on one value.
 */
#include "NvrStorageDaemon/DiskIdentifier.hpp"

#include "Platform/System/UserDefaults.hpp"
#include "Platform/Text/Uuid.hpp"
#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace DiskIdentifier = nvr::DiskIdentifier;
using testing_support::TemporaryDirectory;

namespace {

// Carries the defaults path from parent to child test; when it is absent, the child skips.
constexpr const char* kChildDefaults = "VT_DISK_IDENTIFIER_CHILD_DEFAULTS";

void write(const std::filesystem::path& path, std::string_view text) {
    // Binary mode writes the text, trailing newline included, byte for byte.
    std::ofstream(path, std::ios::binary) << text;
}

class DiskIdentifierTest : public ::testing::Test {
protected:
    DiskIdentifier::Sources sources() const {
        // The defaults file sits in subdirectories that do not exist yet, so the tests that expect
        // a stored value also need them created.
        return {dir.path() / "machine-id", dir.path() / "config" / "vantorix" / "user-defaults.json"};
    }
    std::optional<std::string> stored() const {
        return platform::UserDefaults(sources().userDefaultsPath).string(DiskIdentifier::synthesizedMachineUUIDKey);
    }

    TemporaryDirectory dir;
};

TEST_F(DiskIdentifierTest, AMachineIdBecomesAnUpperCaseUUIDAndNothingIsStored) {
    // 32 hex digits of mixed case plus a newline: the newline is dropped, letters are upper-cased
    // and hyphens split the digits 8-4-4-4-12.
    write(sources().machineIdPath, "0123456789abcdef0123456789ABCDEF\n");
    EXPECT_EQ(DiskIdentifier::resolveMachineUUID(sources()), "01234567-89AB-CDEF-0123-456789ABCDEF");
    EXPECT_FALSE(std::filesystem::exists(sources().userDefaultsPath));
}

TEST_F(DiskIdentifierTest, WithoutAUsableMachineIdAUUIDIsMadeOnceAndKept) {
    // Every input here is refused: no file, empty, a word, 31 digits, 33 digits, a non-hex last
    // character, and already hyphenated text. Only the bare 32-digit form counts.
    for (std::optional<std::string_view> content :
         {std::optional<std::string_view>(), std::optional<std::string_view>(""),
          std::optional<std::string_view>("uninitialized\n"),
          std::optional<std::string_view>("0123456789abcdef0123456789abcde\n"),
          std::optional<std::string_view>("0123456789abcdef0123456789abcdef0\n"),
          std::optional<std::string_view>("0123456789abcdef0123456789abcdeg\n"),
          std::optional<std::string_view>("01234567-89ab-cdef-0123-456789abcdef\n")}) {
        // A fresh directory per case keeps one case's stored UUID from answering the next.
        TemporaryDirectory fresh;
        const DiskIdentifier::Sources paths{fresh.path() / "machine-id", fresh.path() / "defaults.json"};
        if (content)
            write(paths.machineIdPath, *content);
        const auto first = DiskIdentifier::resolveMachineUUID(paths);
        SCOPED_TRACE(content.value_or("(no file)"));
        auto uuid = platform::Uuid::parse(first);
        ASSERT_TRUE(uuid.has_value()) << first;
        EXPECT_EQ(uuid->string(), first); // upper-case text form
        // The second call returns the stored value instead of making a new one.
        EXPECT_EQ(DiskIdentifier::resolveMachineUUID(paths), first);
        EXPECT_EQ(platform::UserDefaults(paths.userDefaultsPath).string(DiskIdentifier::synthesizedMachineUUIDKey),
                  first);
    }
}

TEST_F(DiskIdentifierTest, AStoredUUIDIsUsedAsStoredAndOtherSettingsStay) {
    platform::UserDefaults defaults(sources().userDefaultsPath);
    defaults.setString("com.vantorix.other", "kept");
    defaults.setString(DiskIdentifier::synthesizedMachineUUIDKey, "6b1f3a7e-2c4d-4e5f-8a9b-0c1d2e3f4a5b");
    // A stored value comes back verbatim, lower case kept, with no reformatting.
    EXPECT_EQ(DiskIdentifier::resolveMachineUUID(sources()), "6b1f3a7e-2c4d-4e5f-8a9b-0c1d2e3f4a5b");
    EXPECT_EQ(defaults.string("com.vantorix.other"), "kept");
}

TEST_F(DiskIdentifierTest, AnEmptyOrMalformedStoredValueIsReplaced) {
    platform::UserDefaults defaults(sources().userDefaultsPath);
    // The leading-space value is replaced too, so stored text is not trimmed before it is checked.
    for (const char* bad : {"", "not-a-uuid", " 6B1F3A7E-2C4D-4E5F-8A9B-0C1D2E3F4A5B"}) {
        SCOPED_TRACE(bad);
        defaults.setString(DiskIdentifier::synthesizedMachineUUIDKey, bad);
        const auto made = DiskIdentifier::resolveMachineUUID(sources());
        EXPECT_TRUE(platform::Uuid::parse(made).has_value()) << made;
        EXPECT_EQ(stored(), made);
    }
}

TEST_F(DiskIdentifierTest, AnUnwritableStoreStillYieldsAUUID) {
    // The defaults file is a directory: nothing can be stored, the answer still comes.
    std::filesystem::create_directories(sources().userDefaultsPath);
    EXPECT_TRUE(platform::Uuid::parse(DiskIdentifier::resolveMachineUUID(sources())).has_value());
}

TEST_F(DiskIdentifierTest, MachineUUIDIsWorkedOutOncePerProcess) {
    // Should this computer have no machine id, the made-up UUID goes to a temporary place.
    testing_support::ScopedEnvironment config("XDG_CONFIG_HOME", (dir.path() / "config").string());
    const auto first = DiskIdentifier::machineUUID();
    EXPECT_TRUE(platform::Uuid::parse(first).has_value()) << first;
    EXPECT_EQ(DiskIdentifier::machineUUID(), first);
}

// Two processes that find no machine id, started at the same time, agree on one synthesized UUID.
TEST_F(DiskIdentifierTest, TwoProcessesGetTheSameSynthesizedUUID) {
    // The child is this same test binary, located through /proc/self/exe.
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The filter together with the also-run flag makes each child run only the DISABLED_ child
    // test.
    const std::vector<std::string> argv{self, "--gtest_also_run_disabled_tests",
                                        "--gtest_filter=DISABLED_DiskIdentifierChild.*"};
    testing_support::ChildOptions options;
    // Both children get the same defaults path through kChildDefaults, so they compete for one
    // file.
    options.environment = {{kChildDefaults, sources().userDefaultsPath.string()}, {"GTEST_OUTPUT", std::nullopt}};
    std::vector<std::string> answers;
    std::vector<std::thread> children;
    std::mutex lock;
    for (int i = 0; i < 2; ++i) {
        // One thread per child starts both at once; the lock guards answers, which both threads
        // append to.
        children.emplace_back([&] {
            auto result = testing_support::runChild(argv, options);
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            const auto at = result.out.find("machine uuid: ");
            ASSERT_NE(at, std::string::npos) << result.out;
            std::lock_guard guard(lock);
            // 14 is the length of "machine uuid: " and 36 the length of hyphenated UUID text, so
            // exactly the UUID is taken.
            answers.push_back(result.out.substr(at + 14, 36));
        });
    }
    for (auto& child : children)
        child.join();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], answers[1]);
    // The value both children agreed on is the one left in the shared defaults file.
    EXPECT_EQ(stored(), answers[0]);
}

TEST(DISABLED_DiskIdentifierChild, PrintsTheMachineUUID) {
    const char* defaults = std::getenv(kChildDefaults);
    // A plain run with disabled tests enabled skips here, since only the parent sets the variable.
    if (!defaults)
        GTEST_SKIP() << "runs inside DiskIdentifierTest";
    const std::filesystem::path path(defaults);
    // The machine-id path names a file that is never written, which forces the
    // synthesize-and-store path.
    const auto uuid = DiskIdentifier::resolveMachineUUID({path.parent_path() / "no-machine-id", path});
    std::printf("machine uuid: %s\n", uuid.c_str());
}

} // namespace
