#pragma once

// The Manager's one stored connection bundle: a generic-password item of the user's file-based keychain
// whose data is the bundle's JSON. The Manager only reads and deletes it; the installers write it.

#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "Platform/Keychain/Keychain.hpp"

#include <optional>
#include <string>

namespace manager {

class ManagerCredentialStore {
public:
    explicit ManagerCredentialStore(std::string service) : service(std::move(service)) {}

    // The store every caller uses, service "com.vantorix.manager.daemon-bundle".
    static const ManagerCredentialStore& shared();

    // Any failure (no item, a locked or refusing keychain, bytes that are not a bundle) reads as none:
    // callers treat every one of them as "no bundle stored".
    std::optional<nvr::ConnectionBundle> load() const;
    // Removes every item of the service, whatever its accessibility; the outcome is not reported.
    void remove() const;

    // The item's query: user domain, file-based keychain, the service alone.
    platform::keychain::Query baseQuery() const;

    const std::string service;
};

} // namespace manager
