// The viewer app section and the workspace helpers, against real desktop files in temporary XDG folders: a
// launchable entry starts its program (a script that leaves a marker), one that is hidden or lacks its
// program leaves "Launch" disabled.

#include "ManagerViews/ViewTesting.hpp"

#include "Vantorix_Manager/Views/PellucamSectionView.hpp"
#include "Vantorix_Manager/Views/WorkspaceHelpers.hpp"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

using manager::HelpTopic;
using manager::PellucamSectionView;

namespace fs = std::filesystem;

// Points the XDG data folders at a temporary tree for the test's life.
class XdgFolders {
public:
    // Home data goes to "home" and the data dirs list "local" before "system", so lookups search
    // home, then local, then system.
    XdgFolders() {
        saveAndSet("XDG_DATA_HOME", (root() / "home").string());
        saveAndSet("XDG_DATA_DIRS", (root() / "local").string() + ":" + (root() / "system").string());
    }
    // Restores each variable saved by `saveAndSet`; a variable that was unset before is unset
    // again.
    ~XdgFolders() {
        for (auto& [name, value] : saved) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }
    // The temporary folder is removed when this object is destroyed, taking every entry and
    // program with it.
    fs::path root() const { return fs::path(dir.path().toStdString()); }

    // Writes `text` as the Pellucam entry of one of "home", "local", "system".
    void writeEntry(const std::string& folder, const std::string& text) const {
        auto applications = root() / folder / "applications";
        fs::create_directories(applications);
        // Overwrites any entry already in that folder.
        std::ofstream(applications / "com.vantorix.mac.pellucam2.desktop") << text;
    }
    // A program that writes its arguments into `marker`.
    fs::path writeProgram(const fs::path& marker) const {
        auto program = root() / "pellucam";
        // The script writes each argument on its own line into `marker`, replacing what was there.
        // Called with `--camera` and `front door`, it writes "--camera\nfront door\n".
        std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << marker.string() << "'\n";
        // `owner_all` makes the script executable, so an entry can start it.
        fs::permissions(program, fs::perms::owner_all);
        return program;
    }

private:
    // The old value is recorded before it is overwritten; `nullopt` marks a variable that was not
    // set.
    void saveAndSet(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

    QTemporaryDir dir;
    // Each variable's name with its value before the test, in the order they were set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// A minimal application entry named Pellucam; `extra` is appended after the Exec line.
std::string entryText(const std::string& exec, const std::string& extra = {}) {
    return "[Desktop Entry]\nType=Application\nName=Pellucam\nExec=" + exec + "\n" + extra;
}

TEST(PellucamSectionViewTest, LaunchIsEnabledOnlyForALaunchableEntry) {
    XdgFolders xdg;
    const auto program = xdg.writeProgram(xdg.root() / "marker").string();
    struct Case {
        const char* what;
        std::string folder;
        std::string text;
        bool launchable;
    };
    // Every case writes into "system" or nowhere, so removing "system" before each case clears the
    // previous one.
    const Case cases[] = {
        {"no entry", "", "", false},
        {"system entry", "system", entryText(program + " %U"), true},
        {"hidden", "system", entryText(program, "Hidden=true\n"), false},
        {"not an application", "system", "[Desktop Entry]\nType=Link\nURL=https://example.com\n", false},
        {"no Exec", "system", "[Desktop Entry]\nType=Application\nName=Pellucam\n", false},
        {"TryExec not installed", "system", entryText(program, "TryExec=/nonexistent/pellucam\n"), false},
        {"TryExec present", "system", entryText(program, "TryExec=" + program + "\n"), true},
        {"unterminated quote", "system", entryText("\"" + program), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(xdg.root() / "system");
        if (!c.folder.empty()) {
            xdg.writeEntry(c.folder, c.text);
        }
        // The workspace helper and the section must agree: an entry URL exists exactly when the
        // entry is launchable.
        EXPECT_EQ(manager::pellucamAppURL().has_value(), c.launchable);
        view_testing::RecordingOpener opener;
        PellucamSectionView section(nullptr, {}, opener);
        // The check runs when the section is shown, not when it is built.
        EXPECT_FALSE(section.launchButton()->isEnabled()); // until it has been checked
        section.show();
        EXPECT_EQ(section.pellucamInstalled(), c.launchable);
        EXPECT_EQ(section.launchButton()->isEnabled(), c.launchable);
        // Installing is offered whether or not the app is found.
        EXPECT_TRUE(section.installButton()->isEnabled());
    }
}

TEST(PellucamSectionViewTest, AnEntryEarlierInTheSearchOrderHidesLaterOnes) {
    XdgFolders xdg;
    const auto program = xdg.writeProgram(xdg.root() / "marker").string();
    xdg.writeEntry("system", entryText(program));
    // A launchable system entry alone is found.
    EXPECT_TRUE(manager::pellucamAppURL());
    xdg.writeEntry("local", entryText(program, "Hidden=true\n"));
    // A hidden entry in "local" comes earlier in the search order and hides the system entry, so
    // nothing is found.
    EXPECT_FALSE(manager::pellucamAppURL());
    xdg.writeEntry("home", entryText(program));
    // An entry in "home" comes first of all, and the URL is that file's path.
    EXPECT_EQ(manager::pellucamAppURL(), xdg.root() / "home" / "applications" / "com.vantorix.mac.pellucam2.desktop");
}

TEST(PellucamSectionViewTest, LaunchStartsTheProgramWithoutFieldCodes) {
    XdgFolders xdg;
    const auto marker = xdg.root() / "marker";
    const auto program = xdg.writeProgram(marker).string();
    // Exec has a quoted program path, a quoted argument with a space, the field codes %U and %i,
    // and %% for a literal percent sign. Only `--camera`, `front door` and `100%` should reach the
    // program.
    xdg.writeEntry("home", entryText("\"" + program + "\" --camera \"front door\" %U %i 100%%"));
    view_testing::RecordingOpener opener;
    PellucamSectionView section(nullptr, {}, opener);
    section.show();
    ASSERT_TRUE(section.launchButton()->isEnabled());
    section.launchButton()->click();
    // The program runs as its own process, so this waits (for up to 60 seconds) until the marker
    // exists and is not empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 60000));
    std::ifstream file(marker);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "--camera\nfront door\n100%\n");
}

TEST(PellucamSectionViewTest, InstalledStateIsCheckedAgainWhenTheAppBecomesActive) {
    XdgFolders xdg;
    view_testing::RecordingOpener opener;
    PellucamSectionView section(nullptr, {}, opener);
    section.show();
    // No entry exists yet, so Launch starts disabled.
    EXPECT_FALSE(section.launchButton()->isEnabled());

    xdg.writeEntry("home", entryText(xdg.writeProgram(xdg.root() / "marker").string()));
    // Writing the entry alone changes nothing until the installed state is checked again.
    EXPECT_FALSE(section.launchButton()->isEnabled());
    // Emits the application's state-changed signal directly, as if the app had become active,
    // which makes the section check again.
    QMetaObject::invokeMethod(qGuiApp, "applicationStateChanged", Q_ARG(Qt::ApplicationState, Qt::ApplicationActive));
    EXPECT_TRUE(section.launchButton()->isEnabled());

    fs::remove_all(xdg.root() / "home");
    // Launching looks for the entry again, so it fails once the entry is removed, even though the
    // button was enabled at the last check.
    EXPECT_FALSE(manager::launchPellucam()); // removed since the last check
}

TEST(PellucamSectionViewTest, ButtonsOpenTheStorePageAndTheInstallHelp) {
    XdgFolders xdg;
    view_testing::RecordingOpener opener;
    std::vector<std::pair<HelpTopic, std::optional<QString>>> shown;
    // The help callback records every topic and anchor it is asked to show.
    PellucamSectionView section(
        nullptr, [&](HelpTopic topic, std::optional<QString> anchor) { shown.emplace_back(topic, anchor); }, opener);
    EXPECT_EQ(section.installButton()->text(), "Install in App Store");
    EXPECT_EQ(section.launchButton()->text(), "Launch");
    EXPECT_EQ(section.helpButton()->toolTip(), "Installers & Daemon Help");

    section.installButton()->click();
    ASSERT_EQ(opener.urls.size(), 1u);
    EXPECT_EQ(opener.urls[0], manager::pellucamAppStoreURL());
    // The install button hands exactly one URL to the opener: the store page, over https.
    EXPECT_EQ(opener.urls[0].scheme(), "https");

    section.helpButton()->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, HelpTopic::installers);
    // Help opens the installers topic at the "install" anchor.
    EXPECT_EQ(shown[0].second, QStringLiteral("install"));
}

TEST(WorkspaceHelpersTest, OpenAppResourceTriesTheExactNameThenThePackage) {
    QTemporaryDir dir;
    const fs::path folder(dir.path().toStdString());
    // The files are an exact name, an installer package, a file named "secret", and a directory
    // whose name ends in ".pkg".
    std::ofstream(folder / "Exact Name.bin") << "x";
    std::ofstream(folder / "Storage Server Uninstaller.pkg") << "x";
    std::ofstream(folder / "secret") << "x";
    fs::create_directories(folder / "Folder.pkg");
    // Points the helpers at the temporary folder; the last line of the test clears it again.
    manager::setAppResourceFolder(folder);
    struct Case {
        const char* name;
        std::optional<fs::path> opened;
    };
    // A ".zip" name opens the ".pkg" of the same stem. A missing file, a directory, a name with a
    // parent step and the empty name open nothing.
    const Case cases[] = {
        {"Exact Name.bin", folder / "Exact Name.bin"},
        {"Storage Server Uninstaller.pkg", folder / "Storage Server Uninstaller.pkg"},
        {"Storage Server Uninstaller.zip", folder / "Storage Server Uninstaller.pkg"},
        {"Missing.pkg", std::nullopt},
        {"Folder.pkg", std::nullopt},
        {"../secret", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view_testing::RecordingOpener opener;
        // The return value says whether anything was opened; when it was, exactly one file reached
        // the opener.
        EXPECT_EQ(manager::openAppResource(c.name, opener), c.opened.has_value());
        if (c.opened) {
            ASSERT_EQ(opener.files.size(), 1u);
            EXPECT_EQ(opener.files[0], *c.opened);
        } else {
            EXPECT_TRUE(opener.files.empty());
        }
    }
    // Clears the folder so later tests see the default again.
    manager::setAppResourceFolder(std::nullopt);
}

} // namespace
