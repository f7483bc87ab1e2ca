// The keychain's file store on an outside database file: the input is the whole SQLite file of the user
// domain's store. Beyond not crashing: every failure is a status (no exception leaves the keychain calls),
// a successful read has items and honours its match limit, and the credential store above throws only
// the keychain's status error.
#include "NvrKeychain/KeychainStore.hpp"
#include "Platform/Keychain/Keychain.hpp"
#include "fuzz/KeychainStoreFile.hpp"

namespace {

namespace kc = platform::keychain;

using fuzzing::check;

void read(const kc::Query& query) {
    for (const auto limit : {kc::MatchLimit::one, kc::MatchLimit::all}) {
        const auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = limit});
        check(result.status != kc::errSecSuccess ? result.items.empty() : !result.items.empty());
        check(limit == kc::MatchLimit::all || result.items.size() <= 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::useKeychainStoreFolder("fuzz_keychain_store", "user");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::writeKeychainStoreFile(data, size);

    read(kc::Query{});
    kc::Query one;
    one.attributes.service = "com.vantorix.nvr.server.A";
    read(one);

    const nvr::KeychainStore store(nvr::KeychainStore::Domain::user, std::nullopt);
    try {
        (void)store.loadAllCredentials("com.vantorix.nvr.server.");
    } catch (const kc::OSStatusError&) {
    }
    try {
        (void)store.loadCredentials("com.vantorix.nvr.server.A");
    } catch (const kc::OSStatusError&) {
    }
    // Writes to a damaged store are statuses too.
    kc::Changes changes;
    changes.data = kc::Bytes{'p', 'w'};
    (void)kc::updateItems(one, changes);
    (void)kc::deleteItems(one);
    return 0;
}
