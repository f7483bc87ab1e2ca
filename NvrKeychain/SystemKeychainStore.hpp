#pragma once

#include "NvrKeychain/SecureCredentialStore.hpp"

#include "Platform/Keychain/Keychain.hpp"

namespace nvr {

// Items in the system keychain, without access group or accessibility.
class SystemKeychainStore : public SecureCredentialStore {
public:
    SystemKeychainStore();

    // Always "/Library/Keychains/System.keychain": the name of the system domain's keychain.
    const std::string keychainPath;

    // Deletes any item with these exact attributes, then adds it.
    void save(const std::string& service, const std::string& account, const std::string& password) override;
    // Nothing when missing or when the item lacks account text or UTF-8 data.
    std::optional<Credential> load(const std::string& service) override;
    void remove(const std::string& service) override;

private:
    platform::keychain::Query query(const std::string& service) const;
};

} // namespace nvr
