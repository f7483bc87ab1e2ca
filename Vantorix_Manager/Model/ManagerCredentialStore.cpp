/*
 * Reads and deletes the stored connection bundle through the platform keychain. baseQuery fixes
 * the domain, keychain kind and service. load narrows that query to one afterFirstUnlock item and
 * decodes its data, while remove deletes with the broader base query.
 */
#include "Vantorix_Manager/Model/ManagerCredentialStore.hpp"

#include <exception>

namespace manager {

namespace kc = platform::keychain;

const ManagerCredentialStore& ManagerCredentialStore::shared() {
    static const ManagerCredentialStore store("com.vantorix.manager.daemon-bundle");
    return store;
}

kc::Query ManagerCredentialStore::baseQuery() const {
    kc::Query query;
    query.domain = kc::Domain::user;
    query.keychain = kc::KeychainKind::fileBased;
    query.attributes.service = service;
    return query;
}

std::optional<nvr::ConnectionBundle> ManagerCredentialStore::load() const {
    // The accessibility takes part in the match: an item written with another one is not ours to read.
    auto query = baseQuery();
    query.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    const auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::one});
    // A failing status, no item, or an item without data all read as no bundle.
    if (result.status != kc::errSecSuccess || result.items.empty() || !result.items.front().data)
        return std::nullopt;
    const auto& data = *result.items.front().data;
    // A decode that throws a std::exception also becomes none rather than propagating.
    try {
        return nvr::decodeConnectionBundle(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ManagerCredentialStore::remove() const {
    (void)kc::deleteItems(baseQuery());
}

} // namespace manager
