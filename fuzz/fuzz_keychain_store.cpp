// The keychain's file store on an outside database file: the input is the whole SQLite file of the user
// domain's store. Beyond not crashing: every failure is a status (no exception leaves the keychain calls),
// a successful read has items and honours its match limit, and the credential store above throws only
// the keychain's status error.
#include "NvrKeychain/KeychainStore.hpp"
#include "Platform/Keychain/Keychain.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace kc = platform::keychain;
namespace fs = std::filesystem;

fs::path& storeFolder() {
    static fs::path folder;
    return folder;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void read(const kc::Query& query) {
    for (const auto limit : {kc::MatchLimit::one, kc::MatchLimit::all}) {
        const auto result = kc::copyMatching(query, {.returnData = true, .matchLimit = limit});
        check(result.status != kc::errSecSuccess ? result.items.empty() : !result.items.empty());
        check(limit == kc::MatchLimit::all || result.items.size() <= 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string root = "/tmp/fuzz_keychain_store.XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::abort();
    }
    ::setenv("VANTORIX_KEYCHAIN_DIR", root.c_str(), 1);
    ::setenv("VANTORIX_KEYCHAIN_BACKEND", "file", 1);
    storeFolder() = fs::path(root) / "user";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh folder each time: SQLite may leave a journal beside the file.
    std::error_code ignored;
    fs::remove_all(storeFolder(), ignored);
    check(::mkdir(storeFolder().c_str(), 0700) == 0);
    const auto file = storeFolder() / "file-based.sqlite3";
    FILE* out = std::fopen(file.c_str(), "wb");
    check(out != nullptr);
    check(std::fwrite(data, 1, size, out) == size);
    std::fclose(out);
    check(::chmod(file.c_str(), 0600) == 0);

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
