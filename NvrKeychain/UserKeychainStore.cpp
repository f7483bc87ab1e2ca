/*
 * Keeps the same one-item-per-service store as the system variant, but in the user domain's
 * file-based keychain. serviceQuery supplies the shared service-only query. save also stamps the
 * item with after-first-unlock accessibility before replacing it. load and remove search by
 * service alone.
 */
#include "NvrKeychain/UserKeychainStore.hpp"

#include "NvrKeychain/KeychainText.hpp"

namespace nvr {

namespace kc = platform::keychain;

namespace {

kc::Query serviceQuery(const std::string& service) {
    kc::Query query;
    query.domain = kc::Domain::user;
    query.keychain = kc::KeychainKind::fileBased;
    query.attributes.service = service;
    return query;
}

} // namespace

void UserKeychainStore::save(const std::string& service, const std::string& account, const std::string& password) {
    kc::Query item = serviceQuery(service);
    item.attributes.account = account;
    // Accessibility is set only on the item being saved; the query used by load and remove carries
    // the service alone.
    item.attributes.accessible = kc::Accessibility::afterFirstUnlock;
    (void)kc::deleteItems(item);
    if (auto status = kc::addItem(item, keychain_text::utf8Bytes(password)); status != kc::errSecSuccess)
        throw kc::OSStatusError(status);
}

std::optional<SecureCredentialStore::Credential> UserKeychainStore::load(const std::string& service) {
    const auto result =
        kc::copyMatching(serviceQuery(service), {.returnData = true, .matchLimit = kc::MatchLimit::one});
    // A missing item is the one non-success status that is not turned into an exception.
    if (result.status == kc::errSecItemNotFound)
        return std::nullopt;
    if (result.status != kc::errSecSuccess)
        throw kc::OSStatusError(result.status);
    if (result.items.empty())
        return std::nullopt;
    const kc::Item& item = result.items.front();
    // Data that is not well-formed UTF-8 yields no password, and the whole credential then reads
    // as missing.
    auto password = keychain_text::utf8Text(item.data);
    if (!item.attributes.account || !password)
        return std::nullopt;
    return Credential{*item.attributes.account, std::move(*password)};
}

void UserKeychainStore::remove(const std::string& service) {
    (void)kc::deleteItems(serviceQuery(service));
}

} // namespace nvr
