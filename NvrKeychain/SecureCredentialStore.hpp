#pragma once

#include <optional>
#include <string>

namespace nvr {

// One account-and-password item per service. Errors are platform::keychain::OSStatusError.
class SecureCredentialStore {
public:
    struct Credential {
        std::string account;
        std::string password;

        bool operator==(const Credential&) const = default;
    };

    virtual ~SecureCredentialStore() = default;

    virtual void save(const std::string& service, const std::string& account, const std::string& password) = 0;
    virtual std::optional<Credential> load(const std::string& service) = 0;
    // Named `remove` because `delete` is a C++ keyword; never reports a failure.
    virtual void remove(const std::string& service) = 0;
};

} // namespace nvr
