/*
 * Keeps one JSON-encoded record per traits type in a keychain item. load, save and deleteItem pass
 * lambdas to serialized(), so loadNow, saveNow and deleteNow run one at a time. Each of them
 * builds baseQuery, which asks the machine UUID provider for the service name, and turns keychain
 * statuses into PortStoreError. The two record types are instantiated explicitly at the end.
 */
#include "NvrStorageDaemon/PortRecordStore.hpp"

#include "NvrStorageDaemon/DiskIdentifier.hpp"
#include "Platform/Async/EventLoopGroup.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonText.hpp"

#include <boost/json/value.hpp>

#include <stdexcept>
#include <unistd.h>

namespace nvr {

namespace kc = platform::keychain;

kc::Domain processKeychainDomain() {
    // An effective user id of 0 selects the system domain; any other selects the user domain.
    return ::geteuid() == 0 ? kc::Domain::system : kc::Domain::user;
}

template <class Traits>
PortRecordStore<Traits>::PortRecordStore(MachineUUIDProvider machineUUIDProvider, kc::Domain domain,
                                         const asio::any_io_executor& executor)
    : platform::SerializedObject(executor), machineUUIDProvider_(std::move(machineUUIDProvider)), domain_(domain) {}

template <class Traits> PortRecordStore<Traits>& PortRecordStore<Traits>::shared() {
    // A function-local static is built once, even with concurrent first calls. It uses the default
    // domain and executor and lives until process exit.
    static PortRecordStore store(&DiskIdentifier::machineUUID);
    return store;
}

template <class Traits> asio::any_io_executor PortRecordStore<Traits>::defaultExecutor() {
    return platform::EventLoopGroup::shared().executor();
}

template <class Traits> std::string PortRecordStore<Traits>::serviceName(std::string_view machineUUID) {
    return std::string(Traits::servicePrefix) + std::string(machineUUID);
}

template <class Traits> kc::Query PortRecordStore<Traits>::baseQuery() const {
    kc::Query query;
    query.domain = domain_;
    query.keychain = kc::KeychainKind::dataProtection;
    // The provider is called on every query build, and each operation builds exactly one query.
    query.attributes.service = serviceName(machineUUIDProvider_());
    query.attributes.account = std::string(account);
    query.attributes.accessGroup = std::string(accessGroup);
    query.attributes.synchronizable = false;
    return query;
}

template <class Traits> asio::awaitable<std::optional<typename Traits::Record>> PortRecordStore<Traits>::load() {
    // The lambda captures `this`, so the store must outlive every awaited operation.
    return serialized([this]() -> asio::awaitable<std::optional<Record>> { co_return loadNow(); });
}

template <class Traits> asio::awaitable<void> PortRecordStore<Traits>::save(Record record) {
    // The record is moved into the lambda so it survives until saveNow runs.
    return serialized([this, record = std::move(record)]() -> asio::awaitable<void> {
        saveNow(record);
        co_return;
    });
}

template <class Traits> asio::awaitable<void> PortRecordStore<Traits>::deleteItem() {
    return serialized([this]() -> asio::awaitable<void> {
        deleteNow();
        co_return;
    });
}

template <class Traits> std::optional<typename Traits::Record> PortRecordStore<Traits>::loadNow() const {
    // A match limit of one asks for the item's data. Not found gives none; any other failure
    // status throws keychainFailure carrying that status.
    auto result = kc::copyMatching(baseQuery(), {.returnData = true, .matchLimit = kc::MatchLimit::one});
    if (result.status == kc::errSecItemNotFound)
        return std::nullopt;
    if (result.status != kc::errSecSuccess)
        throw Error::keychainFailure(result.status);
    // Success with no item or no data counts as undecodable.
    if (result.items.empty() || !result.items.front().data)
        throw Error::decodeFailure();
    const auto& data = *result.items.front().data;
    try {
        return Traits::fromJson(
            platform::parseJson(std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    } catch (const platform::JsonDecodeError&) {
        throw Error::decodeFailure();
    }
}

template <class Traits> void PortRecordStore<Traits>::saveNow(const Record& record) const {
    std::string text;
    try {
        text = platform::serializeJson(toJson(record));
    } catch (const std::invalid_argument&) { // a NaN or infinite date
        throw Error::encodeFailure();
    }
    const kc::Bytes data(text.begin(), text.end());
    auto query = baseQuery();
    // It tries an update first. Only errSecItemNotFound falls through to adding, and only then is
    // accessibility set, so an existing item keeps its own.
    const auto updated = kc::updateItems(query, {.attributes = {}, .data = data});
    if (updated == kc::errSecSuccess)
        return;
    if (updated != kc::errSecItemNotFound)
        throw Error::keychainFailure(updated);
    query.attributes.accessible = kc::Accessibility::afterFirstUnlockThisDeviceOnly;
    const auto added = kc::addItem(query, data);
    if (added != kc::errSecSuccess)
        throw Error::keychainFailure(added);
}

template <class Traits> void PortRecordStore<Traits>::deleteNow() const {
    // A missing item counts as deleted.
    const auto status = kc::deleteItems(baseQuery());
    if (status != kc::errSecSuccess && status != kc::errSecItemNotFound)
        throw Error::keychainFailure(status);
}

// These pair with the extern templates in the header, so the member definitions are compiled only
// here.
template class PortRecordStore<MachinePortStoreTraits>;
template class PortRecordStore<DaemonStandbyPortStoreTraits>;

} // namespace nvr
