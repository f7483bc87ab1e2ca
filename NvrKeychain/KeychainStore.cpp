/*
 * Stores credentials as keychain items keyed by service. Every operation starts from baseQuery, so
 * domain, access group and accessibility match across save, load, list and delete. Saving tries an
 * update first and adds only if the update does not succeed. Loading asks for one item with its
 * data and turns the bytes into UTF-8 text. Listing asks for every item and filters by service
 * prefix here. Deleting discards the status.
 */
#include "NvrKeychain/KeychainStore.hpp"

#include "NvrKeychain/KeychainText.hpp"

namespace nvr {

namespace kc = platform::keychain;

KeychainStore::KeychainStore(Domain domain, std::optional<std::string> accessGroup)
    : domain_(domain), accessGroup_(std::move(accessGroup)) {}

// With no service the query names none. That is how loadAllCredentials reaches items of every
// service.
kc::Query KeychainStore::baseQuery(const std::optional<std::string>& service) const {
    kc::Query query;
    query.attributes.service = service;
    query.attributes.accessGroup = accessGroup_;
    if (domain_ == Domain::system) {
        // The system keychain is file-based; selecting it is all a system query says.
        query.domain = kc::Domain::system;
        query.keychain = kc::KeychainKind::fileBased;
    } else {
        query.domain = kc::Domain::user;
        query.keychain = kc::KeychainKind::fileBased;
        // These attributes are part of the query itself, so items added from it and later lookups
        // made with it carry the same settings. A system-domain query carries neither.
        query.attributes.accessible = kc::Accessibility::afterFirstUnlock;
        query.attributes.synchronizable = true;
    }
    return query;
}

void KeychainStore::saveCredentials(const std::string& service, const std::string& account, const std::string& password,
                                    const std::optional<std::string>& comment) const {
    // One query serves both the update and, copied, the add. The added item therefore matches what
    // later loads and updates look for.
    const kc::Query query = baseQuery(service);
    kc::Changes changes;
    changes.attributes.account = account;
    changes.attributes.comment = comment;
    changes.data = keychain_text::utf8Bytes(password);
    if (kc::updateItems(query, changes) == kc::errSecSuccess)
        return;
    // Any failed update, not only a missing item, falls through to an add, whose status decides.
    kc::Query item = query;
    // Account and comment are changes for an update but must be attributes on a new item, so they
    // are copied onto the add query.
    item.attributes.account = account;
    item.attributes.comment = comment;
    // changes.data was set above, so dereferencing it here is always valid.
    if (auto status = kc::addItem(item, *changes.data); status != kc::errSecSuccess)
        throw kc::OSStatusError(status);
}

std::optional<KeychainStore::Credentials> KeychainStore::loadCredentials(const std::string& service) const {
    // Only one match is asked for; if several items share the service, one of them is returned.
    const auto result = kc::copyMatching(baseQuery(service), {.returnData = true, .matchLimit = kc::MatchLimit::one});
    if (result.status == kc::errSecItemNotFound)
        return std::nullopt;
    if (result.status != kc::errSecSuccess)
        throw kc::OSStatusError(result.status);
    // A success carrying no item is reported the same way as a malformed item, with the success
    // status.
    if (result.items.empty())
        throw kc::OSStatusError(kc::errSecSuccess);
    const kc::Item& item = result.items.front();
    auto password = keychain_text::utf8Text(item.data);
    if (!item.attributes.account || !password)
        throw kc::OSStatusError(kc::errSecSuccess);
    return Credentials{*item.attributes.account, std::move(*password), item.attributes.comment};
}

std::vector<KeychainStore::Entry> KeychainStore::loadAllCredentials(const std::string& prefix) const {
    // Every item of the store's domain and access group, whatever its service, returned with its
    // data.
    const auto result =
        kc::copyMatching(baseQuery(std::nullopt), {.returnData = true, .matchLimit = kc::MatchLimit::all});
    if (result.status == kc::errSecItemNotFound)
        return {};
    if (result.status != kc::errSecSuccess)
        throw kc::OSStatusError(result.status);
    std::vector<Entry> entries;
    for (const kc::Item& item : result.items) {
        const auto& service = item.attributes.service;
        const auto& account = item.attributes.account;
        // Items without account or service, or outside the prefix, are skipped silently, unlike
        // loadCredentials, which throws. An empty prefix matches every service.
        if (!account || !service || !service->starts_with(prefix))
            continue;
        auto password = keychain_text::utf8Text(item.data);
        // Data that is not UTF-8 skips the item instead of failing the whole listing.
        if (!password)
            continue;
        // The prefix is cut from the service: prefix "nvr." with service "nvr.abc" lists "abc".
        entries.push_back(
            Entry{service->substr(prefix.size()), *account, std::move(*password), item.attributes.comment});
    }
    return entries;
}

// The status is discarded, so deleting an absent item, or one that fails to delete, returns
// quietly.
void KeychainStore::deleteCredentials(const std::string& service) const noexcept {
    (void)kc::deleteItems(baseQuery(service));
}

} // namespace nvr
