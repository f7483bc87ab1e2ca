// The system keychain store's reading of items from an outside database file: the input is the whole SQLite file
// of the system domain's store. Every service the file names (and a few fixed ones) is loaded through
// SystemKeychainStore. Beyond not crashing: a load throws only the keychain's status error, with the status the
// layer reports; and it gives a credential exactly when the first item of the service has an account and data that
// is well-formed UTF-8 (judged by utf8proc, not by the store's own check), with that account and those bytes.
#include "NvrKeychain/SystemKeychainStore.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "fuzz/KeychainStoreFile.hpp"

#include <utf8proc.h>

#include <optional>
#include <set>
#include <string>

namespace {

namespace kc = platform::keychain;

using fuzzing::check;

bool wellFormedUtf8(const kc::Bytes& bytes) {
    const auto* at = bytes.data();
    auto left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t codepoint = 0;
        const auto used = utf8proc_iterate(at, left, &codepoint);
        if (used <= 0) {
            return false;
        }
        at += used;
        left -= used;
    }
    return true;
}

kc::Query systemQuery(const std::string& service) {
    kc::Query query;
    query.domain = kc::Domain::system;
    query.attributes.service = service;
    return query;
}

void load(nvr::SystemKeychainStore& store, const std::string& service) {
    std::optional<nvr::SecureCredentialStore::Credential> credential;
    std::optional<kc::OSStatus> thrown;
    try {
        credential = store.load(service);
    } catch (const kc::OSStatusError& error) {
        thrown = error.code();
    }

    const auto raw = kc::copyMatching(systemQuery(service), {.returnData = true, .matchLimit = kc::MatchLimit::one});
    if (raw.status == kc::errSecItemNotFound) {
        check(!thrown && !credential);
        return;
    }
    if (raw.status != kc::errSecSuccess) {
        check(thrown == raw.status);
        return;
    }
    check(!thrown && raw.items.size() == 1);
    const kc::Item& item = raw.items.front();
    check(item.attributes.service == service);
    const bool readable = item.attributes.account && item.data && wellFormedUtf8(*item.data);
    check(credential.has_value() == readable);
    if (credential) {
        check(credential->account == *item.attributes.account);
        check(kc::Bytes(credential->password.begin(), credential->password.end()) == *item.data);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::useKeychainStoreFolder("fuzz_system_keychain_store", "system");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::writeKeychainStoreFile(data, size);

    // The services the file holds, as far as it can be listed, and names it may not hold.
    std::set<std::string> services{"svc", ""};
    const auto listed = kc::copyMatching(kc::Query{.domain = kc::Domain::system}, {.matchLimit = kc::MatchLimit::all});
    for (const auto& item : listed.items) {
        if (services.size() >= 16) {
            break;
        }
        if (item.attributes.service) {
            services.insert(*item.attributes.service);
        }
    }
    nvr::SystemKeychainStore store;
    for (const auto& service : services) {
        load(store, service);
    }
    return 0;
}
