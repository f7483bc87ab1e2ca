#include "Platform/Keychain/KeychainBackend.hpp"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace platform::keychain::detail::secret_service {

namespace {

// Every attribute of an item is a Secret Service attribute, so the service itself does the exact
// matching; the "keychain" attribute keeps the file-based and the data-protection keychains apart.
const SecretSchema kSchema = {"com.vantorix.keychain.GenericPassword",
                              SECRET_SCHEMA_NONE,
                              {
                                  {"keychain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"access-group", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"synchronizable", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"accessible", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"comment", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"label", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

// libsecret's synchronous calls each spin a private main context; one at a time keeps them simple.
std::mutex callMutex;

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error)
            g_error_free(error);
    }
};

// Whether a failed call tells that the service no longer answers at all (it left the bus, our connection closed or
// it did not reply in time) rather than that it refused one request: every later call would fail alike.
bool serviceGone(const GError* error) {
    if (error->domain == G_IO_ERROR)
        return true;
    if (error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
        return true;
    default:
        return false;
    }
}

OSStatus statusFromError(const GError* error) {
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return errSecInteractionNotAllowed;
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        return errSecItemNotFound;
    return errSecNotAvailable;
}

SecretService* service() {
    // The shared proxy libsecret keeps per process; opened with a session so that secrets can travel.
    static SecretService* shared = [] {
        GErrorHolder error;
        return secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error.error);
    }();
    return shared;
}

// Set by tests to see an update undone when its last step fails.
std::atomic<bool> failSecretWrites{false};
// Set by tests (under callMutex) to see one item's secret fail to load.
std::optional<std::string> failSecretReadsOf;

// Every operation refuses, before any call, a text the service could not take as it is: Secret Service attributes
// are C strings, so a value with a NUL would be cut there and name another item, and a text longer than
// maxAttributeSize would hold up (or, far larger, end) the calls that carry it.
bool unfitText(const Attributes& attributes) {
    for (const auto* text :
         {&attributes.service, &attributes.account, &attributes.accessGroup, &attributes.comment, &attributes.label})
        if (*text && ((*text)->size() > maxAttributeSize || (*text)->find('\0') != std::string::npos))
            return true;
    return false;
}

bool tooLarge(const Bytes& secret) {
    return secret.size() > maxSecretSize;
}

struct Table {
    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    ~Table() { g_hash_table_unref(table); }
    void set(const char* key, const std::string& value) {
        g_hash_table_replace(table, g_strdup(key), g_strndup(value.data(), value.size()));
    }
};

const char* keychainName(KeychainKind keychain) {
    return keychain == KeychainKind::dataProtection ? "data-protection" : "file-based";
}

void fill(Table& table, KeychainKind keychain, const Attributes& attributes) {
    table.set("keychain", keychainName(keychain));
    if (attributes.service)
        table.set("service", *attributes.service);
    if (attributes.account)
        table.set("account", *attributes.account);
    if (attributes.accessGroup)
        table.set("access-group", *attributes.accessGroup);
    if (attributes.synchronizable)
        table.set("synchronizable", *attributes.synchronizable ? "true" : "false");
    if (attributes.accessible)
        table.set("accessible", std::string(accessibilityName(*attributes.accessible)));
    if (attributes.comment)
        table.set("comment", *attributes.comment);
    if (attributes.label)
        table.set("label", *attributes.label);
}

Attributes attributesOf(SecretItem* item) {
    GHashTable* table = secret_item_get_attributes(item);
    auto get = [&](const char* key) -> std::optional<std::string> {
        const auto* value = static_cast<const char*>(g_hash_table_lookup(table, key));
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    Attributes attributes;
    attributes.service = get("service");
    attributes.account = get("account");
    attributes.accessGroup = get("access-group");
    if (auto sync = get("synchronizable"))
        attributes.synchronizable = *sync == "true";
    if (auto accessible = get("accessible"))
        attributes.accessible = accessibilityFromName(*accessible);
    attributes.comment = get("comment");
    attributes.label = get("label");
    g_hash_table_unref(table);
    return attributes;
}

std::uint64_t pathNumber(SecretItem* item) {
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    const char* slash = path ? std::strrchr(path, '/') : nullptr;
    return slash ? std::strtoull(slash + 1, nullptr, 10) : 0;
}

// The matching items in the order they were made (creation time, then the service's item number).
struct Found {
    GList* list = nullptr;
    OSStatus status = errSecSuccess;
    std::vector<SecretItem*> items;
    ~Found() { g_list_free_full(list, g_object_unref); }
};

void search(KeychainKind keychain, const Attributes& query, Found& found) {
    SecretService* secretService = service();
    if (!secretService) {
        found.status = errSecNotAvailable;
        return;
    }
    Table table;
    fill(table, keychain, query);
    GErrorHolder error;
    found.list =
        secret_service_search_sync(secretService, &kSchema, table.table, SECRET_SEARCH_ALL, nullptr, &error.error);
    if (error.error) {
        found.status = statusFromError(error.error);
        return;
    }
    for (GList* node = found.list; node; node = node->next)
        found.items.push_back(static_cast<SecretItem*>(node->data));
    std::stable_sort(found.items.begin(), found.items.end(), [](SecretItem* a, SecretItem* b) {
        const auto createdA = secret_item_get_created(a), createdB = secret_item_get_created(b);
        return createdA != createdB ? createdA < createdB : pathNumber(a) < pathNumber(b);
    });
    if (found.items.empty())
        found.status = errSecItemNotFound;
}

// The outcome of loading one item's secret: errSecSuccess, or a failure and whether it concerns that item alone
// (the service answered, without its secret) or the whole call (the keyring is locked or the service is gone).
struct Load {
    OSStatus status = errSecSuccess;
    bool itemOnly = false;
    std::string reason; // the service's own words, for a warning
};

// Asks for this one item's secret in a reply of its own (see KeychainBackend.hpp); a locked item has none to give.
Load loadSecret(SecretItem* item) {
    if (secret_item_get_locked(item))
        return {errSecInteractionNotAllowed, false};
    GErrorHolder error;
    if (failSecretReadsOf && attributesOf(item).service == failSecretReadsOf)
        g_set_error_literal(&error.error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "secret reads fail for testing");
    else if (secret_item_load_secret_sync(item, nullptr, &error.error))
        return {};
    if (error.error->domain == SECRET_ERROR && error.error->code == SECRET_ERROR_IS_LOCKED)
        return {errSecInteractionNotAllowed, false};
    return {statusFromError(error.error), !serviceGone(error.error), error.error->message};
}

SecretValue* valueOf(const Bytes& data) {
    return secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                            "application/octet-stream");
}

const char* displayLabel(const Attributes& attributes) {
    if (attributes.label && !attributes.label->empty())
        return attributes.label->c_str();
    return attributes.service->c_str();
}

Attributes identity(const Attributes& item) {
    Attributes key;
    key.service = item.service;
    key.account = item.account;
    key.accessGroup = item.accessGroup;
    key.synchronizable = item.synchronizable;
    return key;
}

// What an item was before an update: its attributes, its label and (when the update sets one) its secret.
class Undo {
public:
    Undo(SecretItem* item, bool withSecret)
        : item_(item), attributes_(secret_item_get_attributes(item)), label_(secret_item_get_label(item)),
          secret_(withSecret ? secret_item_get_secret(item) : nullptr) {}
    Undo(Undo&& other) noexcept
        : item_(other.item_), attributes_(std::exchange(other.attributes_, nullptr)),
          label_(std::exchange(other.label_, nullptr)), secret_(std::exchange(other.secret_, nullptr)) {}
    Undo(const Undo&) = delete;
    Undo& operator=(const Undo&) = delete;
    ~Undo() {
        if (attributes_)
            g_hash_table_unref(attributes_);
        g_free(label_);
        if (secret_)
            secret_value_unref(secret_);
    }

    // Best effort: a step that fails here leaves nothing better to do.
    void restore() {
        secret_item_set_attributes_sync(item_, &kSchema, attributes_, nullptr, nullptr);
        if (label_)
            secret_item_set_label_sync(item_, label_, nullptr, nullptr);
        if (secret_)
            secret_item_set_secret_sync(item_, secret_, nullptr, nullptr);
    }

private:
    SecretItem* item_;
    GHashTable* attributes_;
    gchar* label_;
    SecretValue* secret_;
};

} // namespace

bool available() {
    static const bool answered = [] {
        // Without a session bus GIO would try to autolaunch one; that is never what a keychain call wants.
        const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!address || !*address) {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            struct stat info {};
            if (!runtime || ::stat((std::string(runtime) + "/bus").c_str(), &info) != 0)
                return false;
        }
        std::lock_guard lock(callMutex);
        return service() != nullptr;
    }();
    return answered;
}

void failSecretWritesForTesting(bool fail) {
    failSecretWrites = fail;
}

void failSecretReadsForTesting(std::optional<std::string> service) {
    std::lock_guard lock(callMutex);
    failSecretReadsOf = std::move(service);
}

OSStatus add(KeychainKind keychain, const Attributes& attributes, const Bytes& data) {
    if (unfitText(attributes) || tooLarge(data))
        return errSecParam;
    std::lock_guard lock(callMutex);
    const Attributes item = completedForAdd(attributes);
    {
        Found existing;
        search(keychain, identity(item), existing);
        if (existing.status == errSecSuccess)
            return errSecDuplicateItem;
        if (existing.status != errSecItemNotFound)
            return existing.status;
    }
    GErrorHolder error;
    SecretCollection* collection = secret_collection_for_alias_sync(service(), SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error.error);
    if (!collection)
        return error.error ? statusFromError(error.error) : errSecNoSuchKeychain;
    Table table;
    fill(table, keychain, item);
    SecretValue* value = valueOf(data);
    SecretItem* created = secret_item_create_sync(collection, &kSchema, table.table, displayLabel(item), value,
                                                  SECRET_ITEM_CREATE_NONE, nullptr, &error.error);
    secret_value_unref(value);
    g_object_unref(collection);
    if (!created)
        return statusFromError(error.error);
    g_object_unref(created);
    return errSecSuccess;
}

CopyResult copyMatching(KeychainKind keychain, const Attributes& query, const CopyOptions& options) {
    if (unfitText(query))
        return {errSecParam, {}};
    std::lock_guard lock(callMutex);
    Found found;
    search(keychain, query, found);
    if (found.status != errSecSuccess)
        return {found.status, {}};
    if (options.matchLimit == MatchLimit::one)
        found.items.resize(1);
    CopyResult result;
    for (SecretItem* secretItem : found.items) {
        Item item{attributesOf(secretItem), std::nullopt};
        if (options.returnData) {
            const Load load = loadSecret(secretItem);
            // One item whose secret the service would not send is listed without it, so that the others still read
            // and the caller sees which one lacks its secret; a lookup of it fails, and so does any call once the
            // keyring is locked or the service gone.
            if (load.status != errSecSuccess) {
                if (!load.itemOnly || options.matchLimit == MatchLimit::one)
                    return {load.status, {}};
                warn("the secret of the Secret Service item " +
                     std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(secretItem))) +
                     " could not be read; it is listed without it: " + load.reason);
                result.items.push_back(std::move(item));
                continue;
            }
            SecretValue* value = secret_item_get_secret(secretItem);
            if (!value)
                return {errSecInteractionNotAllowed, {}};
            gsize length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            item.data = Bytes(bytes, bytes + length);
            secret_value_unref(value);
        }
        result.items.push_back(std::move(item));
    }
    return result;
}

OSStatus update(KeychainKind keychain, const Attributes& query, const Changes& changes) {
    if (unfitText(query) || unfitText(changes.attributes) || (changes.data && tooLarge(*changes.data)))
        return errSecParam;
    std::lock_guard lock(callMutex);
    Found found;
    search(keychain, query, found);
    if (found.status != errSecSuccess)
        return found.status;
    // With a new secret the old ones are loaded too, to put back should a later step fail.
    if (changes.data)
        for (SecretItem* item : found.items)
            if (const Load load = loadSecret(item); load.status != errSecSuccess)
                return load.status;

    // Check every new identity before changing anything, so a conflict leaves all items as they were.
    std::vector<Attributes> updated;
    for (SecretItem* item : found.items) {
        Attributes next = attributesOf(item);
        const Attributes& to = changes.attributes;
        for (auto [field, value] : {std::pair{&next.service, &to.service}, std::pair{&next.account, &to.account},
                                    std::pair{&next.accessGroup, &to.accessGroup},
                                    std::pair{&next.comment, &to.comment}, std::pair{&next.label, &to.label}})
            if (*value)
                *field = *value;
        if (to.accessible)
            next.accessible = to.accessible;
        if (to.synchronizable)
            next.synchronizable = to.synchronizable;
        updated.push_back(completedForAdd(next));
    }
    for (std::size_t i = 0; i < updated.size(); ++i) {
        for (std::size_t j = i + 1; j < updated.size(); ++j)
            if (identity(updated[i]) == identity(updated[j]))
                return errSecDuplicateItem;
        Found clash;
        search(keychain, identity(updated[i]), clash);
        for (SecretItem* other : clash.items)
            if (std::find(found.items.begin(), found.items.end(), other) == found.items.end() &&
                std::none_of(found.items.begin(), found.items.end(), [&](SecretItem* mine) {
                    return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(mine)),
                                       g_dbus_proxy_get_object_path(G_DBUS_PROXY(other))) == 0;
                }))
                return errSecDuplicateItem;
    }

    // Every item changes whole or not at all: a failed step puts back what the earlier steps (and items)
    // changed, so no item keeps a new user name with its old password. The secret, the step most likely to
    // fail, goes first: when it fails, this item has not changed at all.
    std::vector<Undo> done;
    for (std::size_t i = 0; i < found.items.size(); ++i) {
        SecretItem* item = found.items[i];
        done.emplace_back(item, changes.data.has_value());
        GErrorHolder error;
        bool ok = true;
        if (changes.data) {
            if (failSecretWrites) {
                ok = false;
            } else {
                SecretValue* value = valueOf(*changes.data);
                ok = secret_item_set_secret_sync(item, value, nullptr, &error.error);
                secret_value_unref(value);
            }
        }
        Table table;
        fill(table, keychain, updated[i]);
        if (ok)
            ok = secret_item_set_attributes_sync(item, &kSchema, table.table, nullptr, &error.error);
        if (ok && changes.attributes.label)
            ok = secret_item_set_label_sync(item, displayLabel(updated[i]), nullptr, &error.error);
        if (!ok) {
            const OSStatus status = statusFromError(error.error);
            for (auto undo = done.rbegin(); undo != done.rend(); ++undo)
                undo->restore();
            return status;
        }
    }
    return errSecSuccess;
}

OSStatus remove(KeychainKind keychain, const Attributes& query) {
    if (unfitText(query))
        return errSecParam;
    std::lock_guard lock(callMutex);
    Found found;
    search(keychain, query, found);
    if (found.status != errSecSuccess)
        return found.status;
    for (SecretItem* item : found.items) {
        GErrorHolder error;
        if (!secret_item_delete_sync(item, nullptr, &error.error))
            return statusFromError(error.error);
    }
    return errSecSuccess;
}

} // namespace platform::keychain::detail::secret_service
