#pragma once

#include "NvrKeychain/SecureCredentialStore.hpp"

namespace nvr {

// Items in the user's keychain, accessible after first unlock, without access group, not synchronised.
class UserKeychainStore : public SecureCredentialStore {
public:
    UserKeychainStore() = default;

    // Deletes any item with these exact attributes, then adds it.
    void save(const std::string& service, const std::string& account, const std::string& password) override;
    // Nothing when missing or when the item lacks account text or UTF-8 data.
    std::optional<Credential> load(const std::string& service) override;
    void remove(const std::string& service) override;
};

} // namespace nvr
