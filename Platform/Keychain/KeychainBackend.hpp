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

// Secrets are read one item to a call, never several in one reply: the secrets of a few items another client (or
// this store before its limit) wrote larger, or of many within the limit, pass the 64 MiB array bound together, and
// the service exits (eight of 8 MiB did). Each is asked of the item itself (Item.GetSecret), whose reply holds it
// with no array around it: any secret the service took in through an encrypted session then fits, up to 64 MiB
// less one byte, which came back in 6 s where the service's call for several (GetSecrets) made it exit even alone.

// Service, account, access group, comment and label are short texts: the longest a caller writes is a comment
// holding a connection record with a Base64 certificate, a few KiB. Every one travels whole in the item's
// attributes, in each search and in each item's properties, and gnome-keyring rewrites its keyring file on every
// change: with 20 items whose service, account, comment and label each held 64 KiB, storing them took 5.7 s (27 s with
// every core busy, the slowest call 4 s) and listing them 0.3 s (0.6 s); with one 1 MiB comment each, 22 s (104 s, the
// slowest call 10 s, close to libsecret's 25 s time-out) and 1.6 s (3.5 s). Past 64 MiB the bus refuses the call and
// closes this process's connection for good. A longer text is refused before any call, as an oversized secret is.
inline constexpr std::size_t maxAttributeSize = std::size_t{64} << 10;

// Whether a Secret Service answers on the session bus; asked once per process.
bool available();
OSStatus add(KeychainKind keychain, const Attributes& attributes, const Bytes& data);
CopyResult copyMatching(KeychainKind keychain, const Attributes& query, const CopyOptions& options);
OSStatus update(KeychainKind keychain, const Attributes& query, const Changes& changes);
OSStatus remove(KeychainKind keychain, const Attributes& query);
// Tests only: makes every write of an item's secret fail, as a service that refuses a value would.
void failSecretWritesForTesting(bool fail);
// Tests only: makes reading the secret of the items whose service is `service` fail, as a service that cannot send
// one item's secret would; nothing restores every read.
void failSecretReadsForTesting(std::optional<std::string> service);
} // namespace secret_service

// Writes a warning through the handler set with setWarningHandler.
void warn(std::string_view message);

} // namespace platform::keychain::detail
