#pragma once

// libsecret keeps one bus connection per process, so tests against a real Secret Service run their checks in a
// child copy of the test program, started inside a private session bus with its own unlocked gnome-keyring; the
// parent starts it and reads its verdict.

#include "support/ChildProcess.hpp"

#include <optional>
#include <string>

namespace testing_support {

struct KeychainChildTest {
    std::string filter;       // the gtest filter naming the child's (disabled) test
    std::string modeVariable; // set to `mode` in the child, so its test knows it runs there
    std::string mode;
    bool withGnomeKeyring = true;       // false: no session bus at all
    std::optional<std::string> backend; // VANTORIX_KEYCHAIN_BACKEND in the child; nothing unsets it
};

// The first program a gnome-keyring child needs that is not installed, or nothing.
std::optional<std::string> missingGnomeKeyringProgram();

// Runs the child with a fresh home, runtime folder and file store ("files") under `home`, the keychain's test
// variables and the session bus address cleared.
ChildResult runKeychainChildTest(const TemporaryDirectory& home, const KeychainChildTest& test);

// The child exited 0 having run its one test, not skipped it.
void expectChildTestPassed(const ChildResult& result);

} // namespace testing_support
