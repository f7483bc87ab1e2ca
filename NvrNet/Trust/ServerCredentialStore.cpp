/*
 * Keeps one keychain credential item per server, named by a fixed prefix plus the server's UUID,
 * through a single process-wide store. Save, load and delete all build that name with serviceName.
 * Listing asks the keychain for every item under the prefix and turns each into an Entry.
 */
#include "NvrNet/Trust/ServerCredentialStore.hpp"

namespace nvr {

ServerCredentialStore& ServerCredentialStore::shared() {
    // A function-local static is built once, on the first call, and the language makes that
    // initialization thread-safe.
    static ServerCredentialStore instance;
    return instance;
}

ServerCredentialStore::ServerCredentialStore() : keychain_(KeychainStore::Domain::user, std::string(accessGroup)) {}

std::string ServerCredentialStore::serviceName(std::string_view uuid) {
    std::string service(servicePrefix);
    service.append(uuid);
    return service;
}

void ServerCredentialStore::save(const std::string& uuid, const std::string& username, const std::string& password,
                                 const std::optional<std::string>& comment) const {
    keychain_.saveCredentials(serviceName(uuid), username, password, comment);
}

std::optional<ServerCredentialStore::Credentials> ServerCredentialStore::load(const std::string& uuid) const {
    auto item = keychain_.loadCredentials(serviceName(uuid));
    if (!item) {
        return std::nullopt;
    }
    // The fields are moved out of the keychain item, and its account becomes the username.
    return Credentials{std::move(item->account), std::move(item->password), std::move(item->comment)};
}

std::vector<ServerCredentialStore::Entry> ServerCredentialStore::loadAllCredentials() const {
    std::vector<Entry> entries;
    for (auto& item : keychain_.loadAllCredentials(std::string(servicePrefix))) {
        entries.push_back(
            Entry{std::move(item.nvrUUID), std::move(item.account), std::move(item.password), std::move(item.comment)});
    }
    return entries;
}

void ServerCredentialStore::deleteCredentials(const std::string& uuid) const noexcept {
    try {
        keychain_.deleteCredentials(serviceName(uuid));
    } catch (...) {
        // Deleting reports nothing, also when building the service name runs out of memory.
    }
}

} // namespace nvr
