#pragma once

// The user name and password of each NVR or Storage Server, one generic-password item per server keyed by
// the server's UUID, with the server's NVRConnectionRecord text as the item's comment.

#include "NvrKeychain/KeychainStore.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

class ServerCredentialStore {
public:
    static constexpr std::string_view servicePrefix = "com.vantorix.nvr.server.";
    static constexpr std::string_view accessGroup = "K3RW8TPN5D.com.vantorix.mac.pellucam2";

    struct Entry {
        std::string nvrUUID; // the item's service without servicePrefix
        std::string account;
        std::string password;
        std::optional<std::string> comment;

        bool operator==(const Entry&) const = default;
    };

    struct Credentials {
        std::string username;
        std::string password;
        std::optional<std::string> comment;

        bool operator==(const Credentials&) const = default;
    };

    // The one store, over the user-domain keychain in the shared access group.
    static ServerCredentialStore& shared();

    ServerCredentialStore(const ServerCredentialStore&) = delete;
    ServerCredentialStore& operator=(const ServerCredentialStore&) = delete;

    // The item's service name: the prefix and the UUID exactly as given (no case change, no check).
    static std::string serviceName(std::string_view uuid);

    // Stores or replaces the server's item. Keychain failures are thrown as KeychainStore throws them.
    void save(const std::string& uuid, const std::string& username, const std::string& password,
              const std::optional<std::string>& comment) const;
    // Nothing when the server has no item; keychain failures are thrown.
    std::optional<Credentials> load(const std::string& uuid) const;
    // Every server's item, in the keychain's order; keychain failures are thrown.
    std::vector<Entry> loadAllCredentials() const;
    // Removes the server's item; never fails, also when there is none.
    void deleteCredentials(const std::string& uuid) const noexcept;

private:
    ServerCredentialStore();

    KeychainStore keychain_;
};

} // namespace nvr
