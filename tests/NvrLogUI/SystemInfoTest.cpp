/*
 * Checks the four-line summary that SystemInfo::current builds from injected fact sources. The
 * fixture makes a scratch directory that stands in as the root and writes os-release and DMI files
 * under it. Lambdas supply the kernel identity and the environment. The tests check the App, OS,
 * Hardware and Locale lines, the fallbacks for empty or unreadable values, and the distribution
 * suffix on the first line. The last test takes no injected sources and reads the build constants
 * and the running host.
 */
#include "NvrLog/UI/SystemInfo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;
using nvr::SystemInfo;
using platform::system::ApplicationIdentity;
using platform::system::FactSources;
using platform::system::KernelIdentity;

namespace {

// A scratch root standing in for "/" so the os-release and DMI files are the test's own.
class SystemInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so after the call the array itself holds the
        // created path; the assertion stops the test before root is used if creation failed.
        char pattern[] = "/tmp/vt-systeminfo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        sources.rootDirectory = root;
        // The lambda captures this and reads kernel on every call, so a test that assigns kernel
        // before calling current changes what the sources report.
        sources.kernel = [this] { return kernel; };
        // Only LANG has a value here and every other name reads as unset; the first test expects
        // "de_CH.UTF-8" to appear as the locale "de_CH".
        sources.environment = [](const std::string& name) -> std::optional<std::string> {
            if (name == "LANG") {
                return "de_CH.UTF-8";
            }
            return std::nullopt;
        };
        // Each fixture test starts with this os-release file, and the OS line quotes its
        // PRETTY_NAME value without the quotes.
        write("/etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    }
    void TearDown() override { fs::remove_all(root); }

    void write(const std::string& absolute, const std::string& content) {
        // relative_path drops the leading "/", so "/etc/os-release" lands at root/etc/os-release
        // instead of the real file; the parent directories are created first because ofstream does
        // not make them.
        auto path = root / fs::path(absolute).relative_path();
        fs::create_directories(path.parent_path());
        std::ofstream(path) << content;
    }

    fs::path root;
    FactSources sources;
    std::optional<KernelIdentity> kernel = KernelIdentity{"6.1.0-18-amd64", "x86_64"};
};

// The DMI product name is read without its trailing newline, the default kernel's x86_64 picks the
// word in parentheses, and distribution stays empty because nothing sets it.
TEST_F(SystemInfoTest, SummaryHasTheFourLinesFromTheInjectedSources) {
    write("/sys/class/dmi/id/product_name", "OptiPlex 7090\n");
    auto info = SystemInfo::current(sources, {"Vantorix Manager", "2.3.1", "457"});
    EXPECT_EQ(info.summary(), "App: Vantorix Manager 2.3.1 (build 457)\n"
                              "OS: Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64\n"
                              "Hardware: OptiPlex 7090 (Intel)\n"
                              "Locale: de_CH");
    EXPECT_EQ(info.distribution, "");
}

TEST_F(SystemInfoTest, FallbacksAndArchitectureWords) {
    // Each case checks only the App and Hardware lines, which carry the fallbacks and the
    // architecture word.
    struct Case {
        const char* name;
        ApplicationIdentity app;
        std::optional<KernelIdentity> kernel;
        std::string firstLine;
        std::string thirdLine;
    };
    const std::vector<Case> cases = {
        {"no bundle values, no DMI, x86_64",
         {"", "", ""},
         KernelIdentity{"6.1", "x86_64"},
         "App: Unknown ? (build ?)",
         "Hardware: Unknown (Intel)"},
        {"aarch64",
         {"Vantorix Manager", "1.0", "7"},
         KernelIdentity{"6.1", "aarch64"},
         "App: Vantorix Manager 1.0 (build 7)",
         "Hardware: Unknown (Apple Silicon)"},
        {"uname unreadable",
         {"Vantorix Manager", "1.0", "7"},
         std::nullopt,
         "App: Vantorix Manager 1.0 (build 7)",
         "Hardware: Unknown (Intel)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning kernel takes effect because the kernel lambda reads this member when current
        // runs.
        kernel = c.kernel;
        auto summary = SystemInfo::current(sources, c.app).summary();
        auto lines = std::vector<std::string>{};
        std::size_t start = 0;
        // Each newline closes one line and the text after the last newline is the final line, so
        // the three separators of a full summary give four parts.
        for (std::size_t nl; (nl = summary.find('\n', start)) != std::string::npos; start = nl + 1) {
            lines.push_back(summary.substr(start, nl - start));
        }
        lines.push_back(summary.substr(start));
        // ASSERT ends this case before lines[2] is read from a shorter vector.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], c.firstLine);
        EXPECT_EQ(lines[2], c.thirdLine);
    }
}

TEST_F(SystemInfoTest, DistributionIsAppendedAfterAnEmDashOnlyWhenSet) {
    auto info = SystemInfo::current(sources, {"Vantorix Manager", "1.0", "7"});
    info.distribution = "Direct download";
    // The distribution follows the build after a space, an em dash and a space; clearing it
    // removes the whole suffix.
    EXPECT_EQ(info.summary().substr(0, info.summary().find('\n')),
              "App: Vantorix Manager 1.0 (build 7) \u2014 Direct download");
    info.distribution.clear();
    EXPECT_EQ(info.summary().substr(0, info.summary().find('\n')), "App: Vantorix Manager 1.0 (build 7)");
}

// Host-derived fields vary from machine to machine, so this test checks only that they are
// non-empty.
TEST(SystemInfo, CurrentUsesTheBuildConstants) {
    auto info = SystemInfo::current();
    EXPECT_EQ(info.appName, "Vantorix Manager");
    EXPECT_EQ(info.summary().rfind("App: Vantorix Manager ", 0), 0u);
    EXPECT_FALSE(info.macOSVersion.empty());
    EXPECT_FALSE(info.locale.empty());
}

} // namespace
