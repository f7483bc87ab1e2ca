// Desktop entry files: the keys read from the "[Desktop Entry]" group, the Exec quoting rules, and the XDG
// application folders in their lookup order.

#include "Platform/System/DesktopEntry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using platform::system::parseDesktopEntry;
using platform::system::splitDesktopExec;
using Args = std::vector<std::string>;

// The first input adds a leading comment, spaces around "=", a CRLF end, Name[de], the \s escape,
// a second Exec and a later action group. The value is trimmed, Name[de] leaves Name alone and the
// first Exec wins. Nothing after [Desktop Action New] is read.
TEST(DesktopEntryTest, ReadsTheDesktopEntryGroupOnly) {
    auto entry = parseDesktopEntry("# comment\n"
                                   "[Desktop Entry]\n"
                                   "Type = Application\r\n"
                                   "Name[de]=Betrachter\n"
                                   "Name=Pellucam\\sViewer\n"
                                   "Exec=pellucam \"a\\\\b\"\n"
                                   "Exec=second\n"
                                   "Hidden=false\n"
                                   "[Desktop Action New]\n"
                                   "Exec=other\n"
                                   "Hidden=true\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->type, "Application");
    EXPECT_EQ(entry->name, "Pellucam Viewer");
    // The doubled backslash reads back as one; the quotes stay, for splitDesktopExec to handle.
    EXPECT_EQ(entry->exec, "pellucam \"a\\b\"");
    EXPECT_EQ(entry->tryExec, std::nullopt);
    EXPECT_FALSE(entry->hidden);

    // No [Desktop Entry] group, even with the same keys under another group, or empty input, gives
    // no entry.
    EXPECT_FALSE(parseDesktopEntry("[Other]\nType=Application\n"));
    EXPECT_FALSE(parseDesktopEntry(""));
    // An entry needs neither Type nor Name to parse; TryExec is read when present and is otherwise
    // nullopt.
    auto hidden = parseDesktopEntry("[Desktop Entry]\nHidden=true\nTryExec=/opt/p\n");
    ASSERT_TRUE(hidden);
    EXPECT_TRUE(hidden->hidden);
    EXPECT_EQ(hidden->tryExec, "/opt/p");
}

// Blank runs split arguments and quotes group them; inside quotes a backslash escapes ", $, ` and
// \. A lone field code drops its whole argument, one inside an argument is cut out of it, and %%
// gives %. The split fails on an open quote, an unknown or trailing %, or a program that is empty
// or a field code.
TEST(DesktopEntryTest, SplitsExecByItsQuotingRules) {
    struct Case {
        const char* exec;
        std::optional<Args> args;
    };
    const Case cases[] = {
        {"pellucam", Args{"pellucam"}},
        {"  pellucam   --a  b ", Args{"pellucam", "--a", "b"}},
        {"\"/opt/My App/run\" \"two words\"", Args{"/opt/My App/run", "two words"}},
        {R"(run "a \"quoted\" \$HOME \`x\` \\ end")", Args{"run", R"(a "quoted" $HOME `x` \ end)"}},
        {"run \"\"", Args{"run", ""}},
        {"run %f %F %u %U %d %D %n %N %i %c %k %v %m", Args{"run"}},
        {"run --file=%f 100%%", Args{"run", "--file=", "100%"}},
        {"run \"50%%\"", Args{"run", "50%"}},
        {"run \"unterminated", std::nullopt},
        {"run %z", std::nullopt},
        {"run %", std::nullopt},
        {"%U", std::nullopt},
        {"", std::nullopt},
        {"\"\" arg", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(splitDesktopExec(c.exec), c.args);
    }
}

// XDG_DATA_HOME comes first, then each XDG_DATA_DIRS entry in order. Unset or empty variables fall
// back to $HOME/.local/share, /usr/local/share and /usr/share. A relative XDG_DATA_HOME is dropped
// with no fallback, and so are empty and relative XDG_DATA_DIRS entries.
TEST(DesktopEntryTest, ApplicationFoldersFollowTheXdgVariables) {
    struct Case {
        const char* dataHome;
        const char* dataDirs;
        std::vector<std::string> folders;
    };
    const Case cases[] = {
        {"/h", "/a:/b", {"/h/applications", "/a/applications", "/b/applications"}},
        {nullptr,
         nullptr,
         {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"", "", {"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}},
        {"relative", "/a::relative:/b/", {"/a/applications", "/b/applications"}},
    };
    // The old values are copied before any setenv, since a pointer from getenv may not survive
    // changes to the environment. They are restored after the loop for later tests.
    const char* savedHome = std::getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    auto set = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const char* oldDirs = std::getenv("XDG_DATA_DIRS");
    const std::optional<std::string> savedDataHome = oldHome ? std::optional<std::string>(oldHome) : std::nullopt;
    const std::optional<std::string> savedDataDirs = oldDirs ? std::optional<std::string>(oldDirs) : std::nullopt;
    setenv("HOME", "/home/u", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.dataHome ? c.dataHome : "(unset)") << " "
                                        << (c.dataDirs ? c.dataDirs : "(unset)"));
        set("XDG_DATA_HOME", c.dataHome);
        set("XDG_DATA_DIRS", c.dataDirs);
        std::vector<std::string> folders;
        for (const auto& folder : platform::system::applicationFolders()) {
            // Normalizing keeps the trailing slash of "/b/" out of the comparison.
            folders.push_back(folder.lexically_normal().string());
        }
        EXPECT_EQ(folders, c.folders);
    }
    set("XDG_DATA_HOME", savedDataHome ? savedDataHome->c_str() : nullptr);
    set("XDG_DATA_DIRS", savedDataDirs ? savedDataDirs->c_str() : nullptr);
    setenv("HOME", home.c_str(), 1);
}

// Empty names, dot entries and names with a slash each find nothing.
TEST(DesktopEntryTest, FindRejectsNamesThatLeaveTheFolders) {
    for (const char* name : {"", ".", "..", "../x.desktop", "a/b.desktop"}) {
        EXPECT_FALSE(platform::system::findDesktopFile(name)) << name;
    }
}

} // namespace
