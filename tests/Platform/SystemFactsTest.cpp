/*
 * Tests the system facts functions against a fake FactSources: a scratch directory stands in for
 * the filesystem root, and the kernel identity and environment come from fixture members that each
 * case sets. operatingSystemVersion, hardwareModel, isArm64 and localeIdentifier are each run
 * through a table of cases. A last test uses FactSources::live() on the real machine and checks
 * only that results are non-empty and that the application identity is filled in.
 */
#include "Platform/System/SystemFacts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using platform::system::FactSources;
using platform::system::KernelIdentity;

namespace {

// A scratch root directory standing in for "/", with the files the facts are read from.
class SystemFactsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; if it
        // fails, the ASSERT ends SetUp.
        char pattern[] = "/tmp/vt-systemfacts-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        sources.rootDirectory = root;
        // The lambdas capture this, so kernel and env are read at call time and each case's
        // assignments take effect.
        sources.kernel = [this] { return kernel; };
        sources.environment = [this](const std::string& name) -> std::optional<std::string> {
            auto it = env.find(name);
            // An unset name gives nullopt, which is different from a variable set to an empty
            // string.
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
    }
    void TearDown() override { fs::remove_all(root); }

    void writeFile(const std::string& absolute, const std::string& content) {
        // relative_path drops the leading slash, so /etc/os-release lands under root; joining an
        // absolute path would discard root.
        auto path = root / fs::path(absolute).relative_path();
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    fs::path root;
    FactSources sources;
    // The kernel used by tests that do not set their own.
    std::optional<KernelIdentity> kernel = KernelIdentity{"6.1.0-18-amd64", "x86_64"};
    std::map<std::string, std::string> env;
};

TEST_F(SystemFactsTest, OperatingSystemTextJoinsPrettyNameAndKernelRelease) {
    struct Case {
        const char* name;
        std::optional<std::string> etcOsRelease;
        std::optional<std::string> usrLibOsRelease;
        std::optional<KernelIdentity> kernel;
        std::string expected;
    };
    // The expected text is the pretty name, then , kernel and the release when uname succeeded;
    // without PRETTY_NAME the name falls back to Linux. /etc/os-release is tried before
    // /usr/lib/os-release.
    const std::vector<Case> cases = {
        {"double-quoted", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
         std::nullopt, KernelIdentity{"6.1.0-18-amd64", "x86_64"},
         "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64"},
        {"single-quoted and comments", "# comment\nPRETTY_NAME='Fedora Linux 39'\n", std::nullopt,
         KernelIdentity{"6.5.6", "aarch64"}, "Fedora Linux 39, kernel 6.5.6"},
        {"unquoted", "PRETTY_NAME=Alpine\n", std::nullopt, KernelIdentity{"6.6", "x86_64"}, "Alpine, kernel 6.6"},
        {"escaped quote", "PRETTY_NAME=\"My \\\"Linux\\\"\"\n", std::nullopt, std::nullopt, "My \"Linux\""},
        {"falls back to /usr/lib", std::nullopt, "PRETTY_NAME=\"Ubuntu 24.04 LTS\"\n", std::nullopt,
         "Ubuntu 24.04 LTS"},
        {"no PRETTY_NAME", "NAME=Debian\n", std::nullopt, KernelIdentity{"6.1", "x86_64"}, "Linux, kernel 6.1"},
        {"no file, no kernel", std::nullopt, std::nullopt, std::nullopt, "Linux"},
        {"invalid UTF-8 replaced", "PRETTY_NAME=\"Bad\xff\"\n", std::nullopt, std::nullopt, "Bad\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both os-release locations are cleared every round so a file from an earlier case cannot
        // answer a later one.
        fs::remove_all(root / "etc");
        fs::remove_all(root / "usr");
        if (c.etcOsRelease) {
            writeFile("/etc/os-release", *c.etcOsRelease);
        }
        if (c.usrLibOsRelease) {
            writeFile("/usr/lib/os-release", *c.usrLibOsRelease);
        }
        kernel = c.kernel;
        EXPECT_EQ(platform::system::operatingSystemVersion(sources), c.expected);
    }
}

TEST_F(SystemFactsTest, HardwareModelComesFromDmiOrIsUnknown) {
    // With no DMI file under the root, the model is Unknown.
    EXPECT_EQ(platform::system::hardwareModel(sources), "Unknown") << "no DMI directory at all";

    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    // A trailing newline is trimmed, a NUL ends the name, empty or whitespace-only content gives
    // Unknown, and an incomplete UTF-8 sequence is replaced.
    const std::vector<Case> cases = {
        {"trailing newline", "ThinkPad X1 Carbon Gen 11\n", "ThinkPad X1 Carbon Gen 11"},
        {"empty file", "", "Unknown"},
        {"only whitespace", "\n", "Unknown"},
        {"stops at NUL", std::string("Board\0garbage", 13), "Board"},
        {"invalid UTF-8 replaced", "Model\xc3", "Model\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file is overwritten each round, so no case reads a leftover.
        writeFile("/sys/class/dmi/id/product_name", c.content);
        EXPECT_EQ(platform::system::hardwareModel(sources), c.expected);
    }
}

TEST_F(SystemFactsTest, Arm64IsDetectedFromTheMachineName) {
    // Only aarch64 counts: 32-bit ARM and a failed uname do not.
    const std::vector<std::pair<std::optional<KernelIdentity>, bool>> cases = {
        {KernelIdentity{"6.1", "aarch64"}, true},
        {KernelIdentity{"6.1", "x86_64"}, false},
        {KernelIdentity{"6.1", "armv7l"}, false},
        {std::nullopt, false},
    };
    for (const auto& [k, expected] : cases) {
        SCOPED_TRACE(k ? k->machine : "uname failed");
        kernel = k;
        EXPECT_EQ(platform::system::isArm64(sources), expected);
    }
}

TEST_F(SystemFactsTest, LocaleIdentifierFollowsPosixPrecedenceAndDropsCodeset) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string expected;
    };
    // LC_ALL outranks LC_MESSAGES, which outranks LANG, and an empty LC_ALL counts as unset. The
    // codeset after the dot and the modifier after @ are dropped; C, POSIX, no setting and a value
    // that is not a locale name all give en_US_POSIX.
    const std::vector<Case> cases = {
        {{{"LANG", "de_CH.UTF-8"}}, "de_CH"},
        {{{"LANG", "fr_FR@euro"}}, "fr_FR"},
        {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "sv_SE.UTF-8"}}, "sv_SE"},
        {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "sv_SE"}, {"LC_ALL", "ja_JP.UTF-8"}}, "ja_JP"},
        {{{"LC_ALL", ""}, {"LANG", "it_IT"}}, "it_IT"},
        {{{"LANG", "C.UTF-8"}}, "en_US_POSIX"},
        {{{"LANG", "POSIX"}}, "en_US_POSIX"},
        {{}, "en_US_POSIX"},
        {{{"LANG", "../../etc"}}, "en_US_POSIX"},
    };
    for (const auto& c : cases) {
        // env is replaced whole each round so variables from earlier cases do not leak in.
        env = c.env;
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(platform::system::localeIdentifier(sources), c.expected);
    }
}

TEST(SystemFacts, LiveSourcesDescribeThisMachine) {
    auto sources = FactSources::live();
    EXPECT_FALSE(platform::system::operatingSystemVersion(sources).empty());
    EXPECT_FALSE(platform::system::hardwareModel(sources).empty());
    // The identity does not come from sources: its name is fixed, and the version and build must
    // not be empty.
    auto app = platform::system::applicationIdentity();
    EXPECT_EQ(app.name, "Vantorix Manager");
    EXPECT_FALSE(app.version.empty());
    EXPECT_FALSE(app.build.empty());
}

} // namespace
