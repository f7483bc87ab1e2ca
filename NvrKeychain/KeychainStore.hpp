#pragma once

#include "Platform/Keychain/Keychain.hpp"

#include <optional>
#include <string>
#include <vector>

namespace nvr {

// Generic-password items addressed by service name, in the user's or the system keychain, optionally
// inside an access group. Every thrown error is a platform::keychain::OSStatusError carrying the keychain
// status; a missing item reads as nothing and deleting never fails.
class KeychainStore {
public:
    enum class Domain { user, system };

    // One item as listed by loadAllCredentials.
    struct Entry {
        std::string nvrUUID; // the item's service with the requested prefix removed
        std::string account;
        std::string password;
        std::optional<std::string> comment;

        bool operator==(const Entry&) const = default;
    };

    // One item as read by loadCredentials.
    struct Credentials {
        std::string account;
        std::string password;
        std::optional<std::string> comment;

        bool operator==(const Credentials&) const = default;
    };

    KeychainStore(Domain domain, std::optional<std::string> accessGroup);

    Domain domain() const { return domain_; }
    const std::optional<std::string>& accessGroup() const { return accessGroup_; }

    // Updates the item of `service`, or adds it when the update fails. Without a comment the stored
    // comment is left as it is.
    void saveCredentials(const std::string& service, const std::string& account, const std::string& password,
                         const std::optional<std::string>& comment = std::nullopt) const;
    // Nothing when no item exists; an item without account text or UTF-8 data throws status 0.
    std::optional<Credentials> loadCredentials(const std::string& service) const;
    // Every readable item whose service begins with `prefix`, in the keychain's order.
    std::vector<Entry> loadAllCredentials(const std::string& prefix) const;
    void deleteCredentials(const std::string& service) const noexcept;

    // The query every operation starts from: the item class is implied; service when given; the access
    // group when set; the system keychain for `system`, accessibility after first unlock and
    // synchronizable for `user`.
    platform::keychain::Query baseQuery(const std::optional<std::string>& service) const;

private:
    Domain domain_;
    std::optional<std::string> accessGroup_;
};

} // namespace nvr
