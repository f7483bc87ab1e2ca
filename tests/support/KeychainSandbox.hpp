#pragma once

// One keychain for a test: the keychain layer's file store in a fresh directory, reached through the layer's
// environment, with no failure injected. Restores the previous environment when it goes.
//
//   testing_support::KeychainSandbox sandbox;
//   ... code that reads and writes keychain items ...
//   sandbox.directory().path() / "user"

#include "support/ChildProcess.hpp"

#include <optional>

namespace testing_support {

class KeychainSandbox {
public:
    KeychainSandbox()
        : dir_("VANTORIX_KEYCHAIN_DIR", directory_.path().string()), backend_("VANTORIX_KEYCHAIN_BACKEND", "file"),
          status_("VANTORIX_KEYCHAIN_FAIL_STATUS", std::nullopt),
          operations_("VANTORIX_KEYCHAIN_FAIL_OPERATIONS", std::nullopt) {}

    const TemporaryDirectory& directory() const { return directory_; }

private:
    TemporaryDirectory directory_;
    ScopedEnvironment dir_;
    ScopedEnvironment backend_;
    ScopedEnvironment status_;
    ScopedEnvironment operations_;
};

} // namespace testing_support
