/*
 * Stores one account-and-password item per service in the system domain's file-based keychain.
 * Each method starts from the same service-only query. save adds the account, deletes what matches
 * and adds a fresh item. load reads one match and turns its data back into text. remove deletes
 * matches and ignores the status.
 */
#include "NvrKeychain/SystemKeychainStore.hpp"

#include "NvrKeychain/KeychainText.hpp"

namespace nvr {

namespace kc = platform::keychain;

namespace {

std::optional<SecureCredentialStore::Credential> readOne(const kc::Query& query) {
    // Only one item is asked for; when several share the service, the first one returned is used.
    const auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = kc::MatchLimit::one});
    if (result.status == kc::errSecItemNotFound)
        return std::nullopt;
    if (result.status != kc::errSecSuccess)
        throw kc::OSStatusError(result.status);
    if (result.items.empty())
        return std::nullopt;
    const kc::Item& item = result.items.front();
    auto password = keychain_text::utf8Text(item.data);
    // An item without an account attribute, or whose data is not well-formed UTF-8, reads as
    // missing instead of throwing.
    if (!item.attributes.account || !password)
        return std::nullopt;
    return SecureCredentialStore::Credential{*item.attributes.account, std::move(*password)};
}

// Replaces whatever item carries exactly these attributes.
void replace(const kc::Query& item, const std::string& password) {
    (void)kc::deleteItems(item);
    // The status of the preceding delete is discarded; only a failed add throws, as OSStatusError
    // with the add's status.
    if (auto status = kc::addItem(item, keychain_text::utf8Bytes(password)); status != kc::errSecSuccess)
        throw kc::OSStatusError(status);
}

} // namespace

SystemKeychainStore::SystemKeychainStore() : keychainPath("/Library/Keychains/System.keychain") {}

// The path names the system domain's file-based keychain; there is no other keychain file to select.
kc::Query SystemKeychainStore::query(const std::string& service) const {
    kc::Query query;
    query.domain = kc::Domain::system;
    query.keychain = kc::KeychainKind::fileBased;
    query.attributes.service = service;
    return query;
}

void SystemKeychainStore::save(const std::string& service, const std::string& account, const std::string& password) {
    kc::Query item = query(service);
    // The account is set only for saving, so load and remove search by service alone.
    item.attributes.account = account;
    replace(item, password);
}

std::optional<SecureCredentialStore::Credential> SystemKeychainStore::load(const std::string& service) {
    return readOne(query(service));
}

void SystemKeychainStore::remove(const std::string& service) {
    (void)kc::deleteItems(query(service));
}

} // namespace nvr
