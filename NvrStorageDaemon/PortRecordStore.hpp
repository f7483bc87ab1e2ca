#pragma once

// The keychain stores of the two port records: one generic-password item each, in the access group shared
// with the keychain helper tool, named by the machine UUID. Serialized objects: one operation at a time.
//
//   MachinePortStore        service "com.vantorix.nvr.machine-port.<machine UUID>", account "machine-port"
//   DaemonStandbyPortStore  service "com.vantorix.nvr.daemon-standby-port.<machine UUID>",
//                           account "daemon-standby-port"

#include "NvrStorageDaemon/PortRecords.hpp"
#include "Platform/Async/Serialized.hpp"
#include "Platform/Keychain/Keychain.hpp"

#include <boost/json/fwd.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nvr {

// A failed store operation. No user texts; two errors are equal when their kinds are, and for
// keychainFailure their statuses too. `Store` only keeps the two stores' errors apart.
template <class Store> class PortStoreError : public std::exception {
public:
    enum class Kind { keychainFailure, decodeFailure, encodeFailure };

    static PortStoreError keychainFailure(platform::keychain::OSStatus status) {
        return PortStoreError(Kind::keychainFailure, status);
    }
    static PortStoreError decodeFailure() { return PortStoreError(Kind::decodeFailure, 0); }
    static PortStoreError encodeFailure() { return PortStoreError(Kind::encodeFailure, 0); }

    Kind kind() const { return kind_; }
    platform::keychain::OSStatus status() const { return status_; } // 0 unless keychainFailure

    bool operator==(const PortStoreError& other) const {
        return kind_ == other.kind_ && (kind_ != Kind::keychainFailure || status_ == other.status_);
    }

    // "keychainFailure(-25308)", "decodeFailure", "encodeFailure".
    std::string debugDescription() const { return what_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    PortStoreError(Kind kind, platform::keychain::OSStatus status)
        : kind_(kind), status_(status),
          what_(kind == Kind::keychainFailure ? "keychainFailure(" + std::to_string(status) + ")"
                : kind == Kind::decodeFailure ? "decodeFailure"
                                              : "encodeFailure") {}

    Kind kind_;
    platform::keychain::OSStatus status_;
    std::string what_;
};

// The keychain domain of this process: the system keychain when running as root (the daemon's side), the
// user's otherwise, as the keychain helper tool chooses.
platform::keychain::Domain processKeychainDomain();

template <class Traits> class PortRecordStore : public platform::SerializedObject {
public:
    using Record = typename Traits::Record;
    using Error = PortStoreError<Traits>;
    using MachineUUIDProvider = std::function<std::string()>;

    static constexpr std::string_view accessGroup = "K3RW8TPN5D.com.vantorix.mac.pellucam2";
    static constexpr std::string_view account = Traits::account;

    // The provider is asked once per operation, on the store's strand.
    explicit PortRecordStore(MachineUUIDProvider machineUUIDProvider,
                             platform::keychain::Domain domain = processKeychainDomain(),
                             const asio::any_io_executor& executor = defaultExecutor());
    virtual ~PortRecordStore() = default;
    PortRecordStore(const PortRecordStore&) = delete;
    PortRecordStore& operator=(const PortRecordStore&) = delete;

    // Made on first use, with DiskIdentifier::machineUUID as its provider.
    static PortRecordStore& shared();

    static std::string serviceName(std::string_view machineUUID);
    // The attributes that name the one item: service, account, access group, not synchronizable, in the
    // data-protection keychain of the store's domain.
    platform::keychain::Query baseQuery() const;
    platform::keychain::Domain domain() const { return domain_; }

    // None when the item does not exist. Throws Error.
    virtual asio::awaitable<std::optional<Record>> load();
    // Replaces the item's data, or adds the item (accessible after first unlock, this device only) when
    // there is none. Throws Error: encodeFailure before any keychain call.
    virtual asio::awaitable<void> save(Record record);
    // Removes the item; succeeds when there is none. Throws Error.
    virtual asio::awaitable<void> deleteItem();

private:
    static asio::any_io_executor defaultExecutor();
    std::optional<Record> loadNow() const;
    void saveNow(const Record& record) const;
    void deleteNow() const;

    MachineUUIDProvider machineUUIDProvider_;
    platform::keychain::Domain domain_;
};

struct MachinePortStoreTraits {
    using Record = MachinePortRecord;
    static constexpr std::string_view servicePrefix = "com.vantorix.nvr.machine-port.";
    static constexpr std::string_view account = "machine-port";
    static Record fromJson(const boost::json::value& json) { return machinePortRecordFromJson(json); }
};

struct DaemonStandbyPortStoreTraits {
    using Record = DaemonStandbyPortRecord;
    static constexpr std::string_view servicePrefix = "com.vantorix.nvr.daemon-standby-port.";
    static constexpr std::string_view account = "daemon-standby-port";
    static Record fromJson(const boost::json::value& json) { return daemonStandbyPortRecordFromJson(json); }
};

extern template class PortRecordStore<MachinePortStoreTraits>;
extern template class PortRecordStore<DaemonStandbyPortStoreTraits>;

using MachinePortStore = PortRecordStore<MachinePortStoreTraits>;
using DaemonStandbyPortStore = PortRecordStore<DaemonStandbyPortStoreTraits>;

} // namespace nvr
