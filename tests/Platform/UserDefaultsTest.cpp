/*
 * Checks the per-user text store kept as a JSON object in one file. Values set by key are read
 * back by a fresh instance on the same path, a missing folder is made, and writes leave only the
 * file itself. A file that is not a JSON object reads as empty and makes any write throw, leaving
 * the file as it was. The standard path comes from XDG_CONFIG_HOME when it is absolute, and
 * otherwise from HOME and .config.
 */
#include "Platform/System/UserDefaults.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using platform::UserDefaults;
using testing_support::ScopedEnvironment;
using testing_support::TemporaryDirectory;

namespace {

// Reads the whole file as bytes, so the untouched-file check compares exactly.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(UserDefaultsTest, KeepsTextsByKeyAcrossInstancesAndCreatesItsFolder) {
    TemporaryDirectory dir;
    const auto path = dir.path() / "a" / "b" / "defaults.json";
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.string("k"), std::nullopt);
    // Setting "k" again replaces the first value; the quotes and the two-byte UTF-8 letter must
    // survive the file.
    defaults.setString("k", "v\"1\"");
    defaults.setString("other", "x");
    defaults.setString("k", "B\xc3\xbcro");
    UserDefaults again(path);
    EXPECT_EQ(again.string("k"), "B\xc3\xbcro");
    EXPECT_EQ(again.string("other"), "x");
    EXPECT_EQ(again.string("missing"), std::nullopt);
    // Only the file itself is left behind: the temporary copy was renamed over it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST(UserDefaultsTest, AFileThatIsNoJsonObjectReadsAsEmptyAndIsNeverOverwritten) {
    TemporaryDirectory dir;
    for (std::string_view text : {"not json", "[1,2]", "{\"k\":"}) {
        const auto path = dir.path() / "defaults.json";
        std::ofstream(path, std::ios::binary) << text;
        UserDefaults defaults(path);
        EXPECT_EQ(defaults.string("k"), std::nullopt);
        EXPECT_THROW(defaults.setString("k", "v"), std::runtime_error);
        EXPECT_EQ(contents(path), text);
    }
    const auto path = dir.path() / "typed.json";
    // A number or null under a key is not a text and reads as absent.
    std::ofstream(path, std::ios::binary) << R"({"k":5,"n":null})";
    EXPECT_EQ(UserDefaults(path).string("k"), std::nullopt);
    EXPECT_EQ(UserDefaults(path).string("n"), std::nullopt);
}

TEST(UserDefaultsTest, StandardPathFollowsXdgConfigHome) {
    {
        ScopedEnvironment config("XDG_CONFIG_HOME", "/custom/config");
        EXPECT_EQ(UserDefaults::standardPath(), "/custom/config/vantorix/user-defaults.json");
    }
    ScopedEnvironment home("HOME", "/home/someone");
    for (std::optional<std::string> unusable : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        ScopedEnvironment config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(UserDefaults::standardPath(), "/home/someone/.config/vantorix/user-defaults.json");
    }
}

} // namespace
