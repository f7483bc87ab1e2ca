#include "support/KeychainChildTest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace testing_support {

std::optional<std::string> missingGnomeKeyringProgram() {
    for (const char* program : {"dbus-run-session", "dbus-send", "gnome-keyring-daemon"}) {
        if (!programInPath(program)) {
            return program;
        }
    }
    return std::nullopt;
}

ChildResult runKeychainChildTest(const TemporaryDirectory& home, const KeychainChildTest& test) {
    const auto runtime = home.path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ChildOptions options;
    options.environment = {
        {test.modeVariable, test.mode},
        {"HOME", home.path().string()},
        {"XDG_DATA_HOME", (home.path() / "data").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"VANTORIX_KEYCHAIN_DIR", (home.path() / "files").string()},
        {"VANTORIX_KEYCHAIN_BACKEND", test.backend},
        {"VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt},
        {"VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt},
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"GTEST_OUTPUT", std::nullopt},
    };
    std::vector<std::string> argv;
    if (test.withGnomeKeyring) {
        // The daemon runs in the foreground, as a child of the shell: started through its own launcher, its bus name
        // was now and then owned for a moment by a connection that went away, and a call made then failed.
        // The child starts once the name has an owner (asked of the bus itself, which starts nothing: a call to an
        // unowned name would have the bus start a second daemon that knows no unlocked keyring) and that owner's
        // default collection is unlocked; after a minute of waiting it starts anyway and fails on its own checks.
        // The daemon ends with the bus when the child has finished.
        argv = {"dbus-run-session",
                "--",
                "sh",
                "-c",
                "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &\n"
                "ready() {\n"
                "  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \\\n"
                "    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true' &&\n"
                "  dbus-send --session --print-reply --dest=org.freedesktop.secrets \\\n"
                "    /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \\\n"
                "    string:org.freedesktop.Secret.Collection string:Locked | grep -q 'boolean false'\n"
                "} 2>/dev/null\n"
                "i=0\n"
                "until ready || [ $i -ge 3000 ]; do i=$((i + 1)); sleep 0.02; done\n"
                "exec \"$@\"",
                "sh"};
    }
    argv.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    argv.push_back("--gtest_also_run_disabled_tests");
    argv.push_back("--gtest_filter=" + test.filter);
    return runChild(argv, options);
}

void expectChildTestPassed(const ChildResult& result) {
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("[  PASSED  ] 1 test"), std::string::npos) << result.out << result.err;
    EXPECT_EQ(result.out.find("SKIPPED"), std::string::npos) << result.out;
}

} // namespace testing_support
