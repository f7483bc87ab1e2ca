#pragma once

// For the harnesses whose input is the whole SQLite file of one domain's keychain store: the keychain is pointed
// at a folder of the harness's own, with the file backend, and each input becomes the domain's store file.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzing {

inline void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline std::filesystem::path& storeFolder() {
    static std::filesystem::path folder;
    return folder;
}

// For LLVMFuzzerInitialize: a fresh keychain root named after `harness`, whose store for `domain` (the name of its
// folder, "user" or "system") the inputs replace.
inline void useKeychainStoreFolder(const std::string& harness, const std::string& domain) {
    std::string root = "/tmp/" + harness + ".XXXXXX";
    if (::mkdtemp(root.data()) == nullptr) {
        std::abort();
    }
    ::setenv("VANTORIX_KEYCHAIN_DIR", root.c_str(), 1);
    ::setenv("VANTORIX_KEYCHAIN_BACKEND", "file", 1);
    storeFolder() = std::filesystem::path(root) / domain;
}

inline void writeKeychainStoreFile(const std::uint8_t* data, std::size_t size) {
    // A fresh folder each time: SQLite may leave a journal beside the file.
    std::error_code ignored;
    std::filesystem::remove_all(storeFolder(), ignored);
    check(::mkdir(storeFolder().c_str(), 0700) == 0);
    const auto file = storeFolder() / "file-based.sqlite3";
    FILE* out = std::fopen(file.c_str(), "wb");
    check(out != nullptr);
    check(std::fwrite(data, 1, size, out) == size);
    std::fclose(out);
    check(::chmod(file.c_str(), 0600) == 0);
}

} // namespace fuzzing
