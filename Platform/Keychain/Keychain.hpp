#pragma once

// Generic-password keychain items, addressed by attributes, with the status codes callers of a
// keychain expect (0 success, -25300 not found, -25299 duplicate, ...).
//
// Where items live:
//   user domain    the Secret Service on the session bus when one answers (both keychain kinds in its
//                  default collection, told apart by an attribute); otherwise the file store below,
//                  with one warning per process. The Secret Service takes secrets of up to 1 MiB and
//                  attribute texts of up to 64 KiB; a larger one is refused with errSecParam before any
//                  call. An item whose secret it cannot send is listed without its data (with a warning)
//                  and fails alone when looked up.
//   system domain  the file store: one SQLite database per keychain kind under /var/lib/vantorix/keychain
//                  (root-owned directory 0700, files 0600).
//
// Environment (read on every call, so tests can point a process elsewhere):
//   VANTORIX_KEYCHAIN_DIR              root of the file store instead of the defaults; holds "user/"
//                                      and "system/"
//   VANTORIX_KEYCHAIN_BACKEND          "file", "secret-service" or "failing"
//   VANTORIX_KEYCHAIN_FAIL_STATUS      the status every call of the failing backend returns (default
//                                      -25291, no keychain available)
//   VANTORIX_KEYCHAIN_FAIL_OPERATIONS  comma-separated subset of "add,copy,update,delete" that fail;
//                                      the others reach the file store (default: all fail)

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::keychain {

using OSStatus = std::int32_t;
using Bytes = std::vector<std::uint8_t>;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecParam = -50;
inline constexpr OSStatus errSecWrPerm = -61;
inline constexpr OSStatus errSecNotAvailable = -25291; // no keychain is available
inline constexpr OSStatus errSecNoSuchKeychain = -25294;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;
inline constexpr OSStatus errSecInteractionNotAllowed = -25308;
inline constexpr OSStatus errSecDecode = -26275;

// A short English description of a status ("The specified item could not be found in the keychain.").
std::string statusMessage(OSStatus status);

// A failed keychain call as an error value; carries only the status.
class OSStatusError : public std::exception {
public:
    explicit OSStatusError(OSStatus status);
    OSStatus code() const noexcept { return status_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    OSStatus status_;
    std::string what_;
};

enum class Domain { user, system };

// The two keychains of a domain: the classic file-based one (the default) and the data-protection one.
enum class KeychainKind { fileBased, dataProtection };

enum class Accessibility {
    whenUnlocked, // the default of a new item
    afterFirstUnlock,
    whenUnlockedThisDeviceOnly,
    afterFirstUnlockThisDeviceOnly,
    whenPasscodeSetThisDeviceOnly,
};

// "whenUnlocked", "afterFirstUnlock", ...; accessibilityFromName returns nothing for another text.
std::string_view accessibilityName(Accessibility accessibility);
std::optional<Accessibility> accessibilityFromName(std::string_view name);

// The attributes of a generic-password item. In a query, exactly the attributes that are set take part
// in the match; unset ones match anything. An item always has service, account and access group (empty
// when not given), an accessibility and a synchronizable flag; comment and label may be absent.
// service + account + access group + synchronizable identify an item within one keychain.
struct Attributes {
    std::optional<std::string> service;
    std::optional<std::string> account;
    std::optional<std::string> comment;
    std::optional<std::string> label;
    std::optional<std::string> accessGroup;
    std::optional<Accessibility> accessible;
    std::optional<bool> synchronizable;

    bool operator==(const Attributes&) const = default;
};

struct Query {
    Domain domain = Domain::user;
    KeychainKind keychain = KeychainKind::fileBased;
    Attributes attributes;

    bool operator==(const Query&) const = default;
};

enum class MatchLimit { one, all };

struct CopyOptions {
    bool returnData = false;
    MatchLimit matchLimit = MatchLimit::one;
};

// One found item: every attribute it has, and its data when asked for.
struct Item {
    Attributes attributes;
    std::optional<Bytes> data;

    bool operator==(const Item&) const = default;
};

// Items in the order they were added; empty unless status is errSecSuccess.
struct CopyResult {
    OSStatus status = errSecSuccess;
    std::vector<Item> items;
};

// What an update sets: the attributes that are set replace the item's, and the data when given.
struct Changes {
    Attributes attributes;
    std::optional<Bytes> data;
};

// Adds one item made of the query's attributes and `data`; errSecDuplicateItem when its identity is taken.
OSStatus addItem(const Query& item, const Bytes& data);
// Finds the first (MatchLimit::one) or every matching item; errSecItemNotFound when none matches.
CopyResult copyMatching(const Query& query, const CopyOptions& options = {});
// Changes every matching item; errSecItemNotFound when none matches, errSecDuplicateItem (and nothing
// changed) when a changed item would take another item's identity.
OSStatus updateItems(const Query& query, const Changes& changes);
// Deletes every matching item; errSecItemNotFound when none matches.
OSStatus deleteItems(const Query& query);

// Where the layer's warnings go (today: the one about falling back to the file store). The default
// writes a line to stderr; a command-line tool that owns its stderr may pass an empty function to
// silence them. Secrets never reach a warning.
void setWarningHandler(std::function<void(std::string_view)> handler);

} // namespace platform::keychain
