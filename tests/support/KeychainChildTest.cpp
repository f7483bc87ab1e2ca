#include "support/KeychainChildTest.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace testing_support {

std::optional<std::string> missingGnomeKeyringProgram() {
    for (const char* program : {"dbus-run-session", "gnome-keyring-daemon"}) {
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
        argv = {"dbus-run-session",
                "--",
                "sh",
                "-c",
                "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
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
