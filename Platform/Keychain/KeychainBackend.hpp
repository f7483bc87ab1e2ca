#pragma once

// The stores behind the keychain calls. Not part of the public surface: callers use Keychain.hpp.

#include "Platform/Keychain/Keychain.hpp"

#include <filesystem>

namespace platform::keychain::detail {

// Every attribute of an item filled in: unset identity attributes become empty texts, an unset
// accessibility the default, an unset synchronizable flag false.
Attributes completedForAdd(const Attributes& attributes);

// Whether `item` has every attribute that `query` sets, with the same value.
bool matches(const Attributes& query, const Attributes& item);

// One SQLite database holding the items of one keychain of one domain.
class FileStore {
public:
    explicit FileStore(std::filesystem::path databasePath);

    const std::filesystem::path& path() const { return path_; }

    OSStatus add(const Attributes& attributes, const Bytes& data);
    CopyResult copyMatching(const Attributes& query, const CopyOptions& options);
    OSStatus update(const Attributes& query, const Changes& changes);
    OSStatus remove(const Attributes& query);

    // The database of a domain and keychain kind, honouring VANTORIX_KEYCHAIN_DIR.
    static std::filesystem::path defaultPath(Domain domain, KeychainKind keychain);

private:
    std::filesystem::path path_;
};

// The user's Secret Service (default collection); both keychain kinds share it, told apart by the
// "keychain" attribute.
namespace secret_service {
// Whether a Secret Service answers on the session bus; asked once per process.
bool available();
OSStatus add(KeychainKind keychain, const Attributes& attributes, const Bytes& data);
CopyResult copyMatching(KeychainKind keychain, const Attributes& query, const CopyOptions& options);
OSStatus update(KeychainKind keychain, const Attributes& query, const Changes& changes);
OSStatus remove(KeychainKind keychain, const Attributes& query);
// Tests only: makes every write of an item's secret fail, as a service that refuses a value would.
void failSecretWritesForTesting(bool fail);
} // namespace secret_service

// Writes a warning through the handler set with setWarningHandler.
void warn(std::string_view message);

} // namespace platform::keychain::detail
