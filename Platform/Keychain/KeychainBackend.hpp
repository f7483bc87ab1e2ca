#pragma once

// The stores behind the keychain calls. Not part of the public surface: callers use Keychain.hpp.

#include "Platform/Keychain/Keychain.hpp"

#include <cstddef>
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
// Credentials are passwords and tokens, a few hundred bytes; 1 MiB leaves room for any of them and stays far from
// what the bus and the service can carry. A D-Bus array holds at most 64 MiB, and a secret travels inside one
// array on its way in and inside a bigger one (with the item's path, the session, the IV and the content type) on
// its way back: a secret close to 64 MiB is stored but its reply cannot be sent, and gnome-keyring gives up and
// exits, leaving every item unreadable until the keyring is unlocked again. Near that size each call also takes
// seconds, close to libsecret's 25 s time-out for a call; 1 MiB goes in and comes back within a fraction of a
// second. A larger secret is refused before any call, so that no update is left half done.
inline constexpr std::size_t maxSecretSize = std::size_t{1} << 20;

// Loaded all at once, the secrets of every item a search finds come back in one reply, whose array has the same
// 64 MiB bound: many items within the limit can pass it together. They are loaded a few items at a time, so that
// one reply carries at most 8 MiB of secrets.
inline constexpr std::size_t secretsPerLoad = (std::size_t{8} << 20) / maxSecretSize;
static_assert(secretsPerLoad >= 1);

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
