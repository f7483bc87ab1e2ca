// Plants and removes the Storage Server's owner token and sets and clears its "uninstalled" marker, for
// the Storage Server's installers. One keychain operation per run; nothing on stdout; the outcome is the
// exit status (0 done, 1 bad command line, 2 a keychain call failed).
//
// Which store the layer's keychain kinds mean here:
//   data-protection keychain -> KeychainKind::dataProtection, where both items live;
//   file-based keychain      -> KeychainKind::fileBased, where older installers left the owner token.
// They are two separate stores, so clearing the legacy token really touches a different store. Installers
// run the tool as root, which puts both in the system domain; another user gets the user domain.
//
// The token arrives on the command line because that is what the installers pass; it is never printed.

#include "Platform/Keychain/Keychain.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

namespace keychain_helper {

namespace kc = platform::keychain;

constexpr const char* kAccessGroup = "K3RW8TPN5D.com.vantorix.mac.pellucam2";
constexpr const char* kService = "com.vantorix.nvr.daemon-owner";
constexpr const char* kAccount = "daemon-owner-token";
constexpr const char* kUninstallService = "com.vantorix.nvr.daemon-uninstalled";
constexpr const char* kUninstallAccount = "flag";

[[noreturn]] void usage() {
    std::fputs("usage: vtnvr_keychain_helper --plant <hex-token> | --remove\n", stderr);
    std::exit(1);
}

[[noreturn]] void keychainFail(std::string_view label, kc::OSStatus status) {
    const std::string line =
        "vtnvr_keychain_helper: " + std::string(label) + " failed: OSStatus " + std::to_string(status) + "\n";
    std::fputs(line.c_str(), stderr);
    std::exit(2);
}

// The file-based (legacy) address of an item.
kc::Query baseQuery(const char* service, const char* account) {
    kc::Query query;
    query.domain = ::geteuid() == 0 ? kc::Domain::system : kc::Domain::user;
    query.keychain = kc::KeychainKind::fileBased;
    query.attributes.service = service;
    query.attributes.account = account;
    query.attributes.accessGroup = kAccessGroup;
    query.attributes.synchronizable = false;
    return query;
}

kc::Query dataProtectionQuery(const char* service, const char* account) {
    kc::Query query = baseQuery(service, account);
    query.keychain = kc::KeychainKind::dataProtection;
    return query;
}

kc::Query addAttributes(const char* service, const char* account) {
    kc::Query query = dataProtectionQuery(service, account);
    query.attributes.accessible = kc::Accessibility::afterFirstUnlockThisDeviceOnly;
    return query;
}

kc::Changes updateAttributes(const kc::Bytes& data) {
    kc::Changes changes;
    changes.data = data;
    return changes;
}

// Stores the new token before the legacy copy goes, so a failed store leaves the old token in place.
void plant(const std::string& token) {
    const kc::Bytes data(token.begin(), token.end());
    const kc::OSStatus updated = kc::updateItems(dataProtectionQuery(kService, kAccount), updateAttributes(data));
    if (updated == kc::errSecItemNotFound) {
        if (const kc::OSStatus added = kc::addItem(addAttributes(kService, kAccount), data); added != kc::errSecSuccess)
            keychainFail("SecItemAdd", added);
    } else if (updated != kc::errSecSuccess) {
        keychainFail("SecItemUpdate", updated);
    }
    (void)kc::deleteItems(baseQuery(kService, kAccount));
}

void remove() {
    (void)kc::deleteItems(dataProtectionQuery(kService, kAccount));
    const kc::OSStatus status = kc::deleteItems(baseQuery(kService, kAccount));
    if (status != kc::errSecSuccess && status != kc::errSecItemNotFound)
        keychainFail("SecItemDelete", status);
}

void setUninstalled() {
    const kc::Bytes data{'1'};
    const kc::OSStatus updated =
        kc::updateItems(dataProtectionQuery(kUninstallService, kUninstallAccount), updateAttributes(data));
    if (updated == kc::errSecItemNotFound) {
        if (const kc::OSStatus added = kc::addItem(addAttributes(kUninstallService, kUninstallAccount), data);
            added != kc::errSecSuccess)
            keychainFail("SecItemAdd(uninstalled)", added);
    } else if (updated != kc::errSecSuccess) {
        keychainFail("SecItemUpdate(uninstalled)", updated);
    }
}

void clearUninstalled() {
    (void)kc::deleteItems(dataProtectionQuery(kUninstallService, kUninstallAccount));
}

int run(int argc, char** argv) {
    if (argc < 2)
        usage();
    const std::string_view option = argv[1];
    if (option == "--plant") {
        if (argc != 3 || argv[2][0] == '\0')
            usage();
        plant(argv[2]);
    } else if (option == "--remove") {
        remove();
    } else if (option == "--set-uninstalled") {
        setUninstalled();
    } else if (option == "--clear-uninstalled") {
        clearUninstalled();
    } else {
        usage();
    }
    return 0;
}

} // namespace keychain_helper

int main(int argc, char** argv) {
    // Standard error carries at most the one line the installers read; the layer's own warnings stay out.
    platform::keychain::setWarningHandler({});
    return keychain_helper::run(argc, argv);
}
