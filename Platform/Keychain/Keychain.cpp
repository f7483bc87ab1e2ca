/*
 * Sends each public keychain call to one of two stores, the Secret Service or a per-domain SQLite
 * file store, or ends it with a status before any store is touched. route() reads the environment
 * on every call: system-domain calls go to the file store unless the failing backend stops them,
 * and user-domain calls go to the Secret Service when it answers. The file also holds the status
 * texts, the accessibility name table, and the warning handler guarded by one mutex. It also has
 * the attribute helpers both stores use for completing and matching items.
 */
#include "Platform/Keychain/Keychain.hpp"

#include "Platform/Keychain/KeychainBackend.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <iostream>
#include <mutex>

namespace platform::keychain {

// Any status without its own case falls to the default, so -1 reads "OSStatus -1".
std::string statusMessage(OSStatus status) {
    switch (status) {
    case errSecSuccess:
        return "No error.";
    case errSecIO:
        return "I/O error.";
    case errSecParam:
        return "One or more parameters passed to a function were not valid.";
    case errSecWrPerm:
        return "Write permissions error.";
    case errSecNotAvailable:
        return "No keychain is available.";
    case errSecNoSuchKeychain:
        return "The specified keychain could not be found.";
    case errSecDuplicateItem:
        return "The specified item already exists in the keychain.";
    case errSecItemNotFound:
        return "The specified item could not be found in the keychain.";
    case errSecInteractionNotAllowed:
        return "User interaction is not allowed.";
    case errSecDecode:
        return "Unable to decode the provided data.";
    default:
        return "OSStatus " + std::to_string(status);
    }
}

// The message is built once here, so the pointer what() returns stays valid for the object's
// lifetime.
OSStatusError::OSStatusError(OSStatus status)
    : status_(status),
      what_("The operation couldn\u2019t be completed. (OSStatus error " + std::to_string(status) + ".)") {}

namespace {

// One table serves both directions of the name conversion; both lookups scan it linearly.
constexpr std::array<std::pair<Accessibility, std::string_view>, 5> kAccessibilityNames{{
    {Accessibility::whenUnlocked, "whenUnlocked"},
    {Accessibility::afterFirstUnlock, "afterFirstUnlock"},
    {Accessibility::whenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly"},
    {Accessibility::afterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly"},
    {Accessibility::whenPasscodeSetThisDeviceOnly, "whenPasscodeSetThisDeviceOnly"},
}};

// The handler runs while this mutex is held, so a handler must not call warn or setWarningHandler
// itself.
std::mutex warningMutex;
std::function<void(std::string_view)> warningHandler = [](std::string_view message) {
    std::cerr << "warning [keychain] " << message << '\n';
};

// An unset variable and an empty one both give an empty string, and callers treat them alike.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The order must match kNames in operationFails, which indexes that array by this value.
enum class Operation { add, copy, update, remove };

enum class BackendKind { automatic, file, secretService, failing, unknown };

// Any other non-empty value, "File" included, gives unknown, and route then fails every call with
// errSecNotAvailable.
BackendKind configuredBackend() {
    const auto name = environment("VANTORIX_KEYCHAIN_BACKEND");
    if (name.empty())
        return BackendKind::automatic;
    if (name == "file")
        return BackendKind::file;
    if (name == "secret-service")
        return BackendKind::secretService;
    if (name == "failing")
        return BackendKind::failing;
    return BackendKind::unknown;
}

// The whole text must parse as a decimal int32: "-25300" gives -25300, but "-25300x", "+5" or an
// out-of-range number fall back to errSecNotAvailable.
OSStatus configuredFailure() {
    const auto text = environment("VANTORIX_KEYCHAIN_FAIL_STATUS");
    OSStatus status = errSecNotAvailable;
    if (!text.empty()) {
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), status);
        if (error != std::errc() || end != text.data() + text.size())
            status = errSecNotAvailable;
    }
    return status;
}

// An unset or empty list makes every operation fail. Entries must match exactly, with no trimming,
// so "add, copy" fails add but not copy.
bool operationFails(Operation operation) {
    const auto list = environment("VANTORIX_KEYCHAIN_FAIL_OPERATIONS");
    if (list.empty())
        return true;
    static constexpr std::array<std::string_view, 4> kNames{"add", "copy", "update", "delete"};
    // remove looks for "delete". For "copy,delete", the first token misses, and the rest has no
    // comma, so substr(0, npos) yields "delete" and matches.
    const auto wanted = kNames[static_cast<std::size_t>(operation)];
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (rest.substr(0, comma) == wanted)
            return true;
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Which store serves one call, or the status that ends it before any store is touched.
struct Route {
    enum Kind { file, secretService, failed } kind;
    OSStatus status = errSecSuccess;
};

// Under "failing", operations not listed reach the file store even in the user domain, never the
// Secret Service.
Route route(Domain domain, Operation operation) {
    switch (configuredBackend()) {
    case BackendKind::failing:
        if (operationFails(operation))
            return {Route::failed, configuredFailure()};
        return {Route::file};
    case BackendKind::file:
        return {Route::file};
    case BackendKind::secretService:
        if (domain == Domain::system)
            return {Route::file};
        // An explicit secret-service backend never falls back: without a service, user-domain
        // calls fail with errSecNotAvailable.
        return detail::secret_service::available() ? Route{Route::secretService}
                                                   : Route{Route::failed, errSecNotAvailable};
    case BackendKind::unknown:
        return {Route::failed, errSecNotAvailable};
    case BackendKind::automatic:
        break;
    }
    if (domain == Domain::system)
        return {Route::file};
    if (detail::secret_service::available())
        return {Route::secretService};
    // call_once limits the warning to one per process, even across threads, though every later
    // user call still takes the file route.
    static std::once_flag warned;
    std::call_once(warned, [] {
        detail::warn("no Secret Service answers on the session bus; keeping user keychain items in " +
                     detail::FileStore::defaultPath(Domain::user, KeychainKind::fileBased).parent_path().string());
    });
    return {Route::file};
}

} // namespace

std::string_view accessibilityName(Accessibility accessibility) {
    for (const auto& [value, name] : kAccessibilityNames)
        if (value == accessibility)
            return name;
    return {};
}

std::optional<Accessibility> accessibilityFromName(std::string_view name) {
    for (const auto& [value, text] : kAccessibilityNames)
        if (text == name)
            return value;
    return std::nullopt;
}

void setWarningHandler(std::function<void(std::string_view)> handler) {
    std::lock_guard lock(warningMutex);
    warningHandler = std::move(handler);
}

namespace detail {

// With an empty handler the message is dropped.
void warn(std::string_view message) {
    std::lock_guard lock(warningMutex);
    if (warningHandler)
        warningHandler(message);
}

// Values already set are kept, and comment and label stay absent when unset, so an added item's
// identity attributes are never missing.
Attributes completedForAdd(const Attributes& attributes) {
    Attributes item = attributes;
    if (!item.service)
        item.service = "";
    if (!item.account)
        item.account = "";
    if (!item.accessGroup)
        item.accessGroup = "";
    if (!item.accessible)
        item.accessible = Accessibility::whenUnlocked;
    if (!item.synchronizable)
        item.synchronizable = false;
    return item;
}

// Optionals compare whole, so a query comment of "" does not match an item with no comment, since
// "" differs from nullopt.
bool matches(const Attributes& query, const Attributes& item) {
    auto same = [](const auto& wanted, const auto& have) { return !wanted || wanted == have; };
    return same(query.service, item.service) && same(query.account, item.account) &&
           same(query.comment, item.comment) && same(query.label, item.label) &&
           same(query.accessGroup, item.accessGroup) && same(query.accessible, item.accessible) &&
           same(query.synchronizable, item.synchronizable);
}

} // namespace detail

// A FileStore is built per call from the current default path, so a change to
// VANTORIX_KEYCHAIN_DIR between calls takes effect.
OSStatus addItem(const Query& item, const Bytes& data) {
    const auto r = route(item.domain, Operation::add);
    if (r.kind == Route::failed)
        return r.status;
    if (r.kind == Route::secretService)
        return detail::secret_service::add(item.keychain, item.attributes, data);
    return detail::FileStore(detail::FileStore::defaultPath(item.domain, item.keychain)).add(item.attributes, data);
}

CopyResult copyMatching(const Query& query, const CopyOptions& options) {
    const auto r = route(query.domain, Operation::copy);
    // A refused route yields no items, keeping the rule that items are empty unless the status is
    // errSecSuccess.
    if (r.kind == Route::failed)
        return {r.status, {}};
    if (r.kind == Route::secretService)
        return detail::secret_service::copyMatching(query.keychain, query.attributes, options);
    return detail::FileStore(detail::FileStore::defaultPath(query.domain, query.keychain))
        .copyMatching(query.attributes, options);
}

OSStatus updateItems(const Query& query, const Changes& changes) {
    const auto r = route(query.domain, Operation::update);
    if (r.kind == Route::failed)
        return r.status;
    if (r.kind == Route::secretService)
        return detail::secret_service::update(query.keychain, query.attributes, changes);
    return detail::FileStore(detail::FileStore::defaultPath(query.domain, query.keychain))
        .update(query.attributes, changes);
}

OSStatus deleteItems(const Query& query) {
    const auto r = route(query.domain, Operation::remove);
    if (r.kind == Route::failed)
        return r.status;
    if (r.kind == Route::secretService)
        return detail::secret_service::remove(query.keychain, query.attributes);
    return detail::FileStore(detail::FileStore::defaultPath(query.domain, query.keychain)).remove(query.attributes);
}

} // namespace platform::keychain
