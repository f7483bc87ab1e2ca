#pragma once

// An invite link: one "vtss://invite?host=…&port=…&fp=…&code=…[&name=…]" URL carrying what another
// device needs to reach a Storage Server and to trust its certificate.

#include "NvrStorageDaemon/ConnectionBundle.hpp"
#include "Platform/Async/Asio.hpp"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvr {

class InviteLink {
public:
    // `fingerprint` is kept in lower case; the other values as given.
    InviteLink(std::string host, std::int64_t port, std::string fingerprint, std::string code,
               std::optional<std::string> name = std::nullopt);

    const std::string& host() const { return host_; }
    std::int64_t port() const { return port_; }
    const std::string& fingerprint() const { return fingerprint_; }
    const std::string& code() const { return code_; }
    const std::optional<std::string>& name() const { return name_; }

    // An absent name differs from an empty one.
    bool operator==(const InviteLink&) const = default;

    // The URL text, items in the order host, port, fp, code, name (only when a name is present). Values are
    // percent-encoded in UTF-8 with upper-case hex; "&", "=", "+", "#", "%", blanks and non-ASCII always are,
    // so parse(encode()) gives back the same link for any texts.
    std::string encode() const;

    // The link of a URL text, or none when it is not a valid invite: scheme "vtss" and host "invite" in
    // any letter case; items "host" and "code" non-empty, "port" an optional "+" and digits from 1 to 65535,
    // "fp" 64 hex digits (kept in lower case), "name" optional. Item names are case-sensitive; an item
    // without "=" is skipped, "+" is no blank, a value that does not decode to UTF-8 counts as absent, and
    // of an item given twice the first value counts.
    static std::optional<InviteLink> parse(std::string_view url);

private:
    std::string host_;
    std::int64_t port_;
    std::string fingerprint_;
    std::string code_;
    std::optional<std::string> name_;
};

// The lower-case hexadecimal SHA-256 of a DER certificate: the "fp" value of an invite.
std::string sha256Fingerprint(const std::vector<std::uint8_t>& der);

// Why redeeming an invite failed. No user texts of its own: the app words each case itself.
class InviteRedeemError : public std::exception {
public:
    enum class Kind { fingerprintMismatch, missingCertificate, inviteFlowRemoved };

    static InviteRedeemError fingerprintMismatch(std::string expected, std::string actual);
    static InviteRedeemError missingCertificate() { return InviteRedeemError(Kind::missingCertificate); }
    static InviteRedeemError inviteFlowRemoved() { return InviteRedeemError(Kind::inviteFlowRemoved); }

    Kind kind() const { return kind_; }
    const std::string& expected() const { return expected_; } // fingerprintMismatch only
    const std::string& actual() const { return actual_; }     // fingerprintMismatch only

    // `fingerprintMismatch(expected: "…", actual: "…")`, `missingCertificate`, `inviteFlowRemoved`.
    std::string debugDescription() const;
    const char* what() const noexcept override { return what_.c_str(); }

    bool operator==(const InviteRedeemError& other) const {
        return kind_ == other.kind_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

private:
    explicit InviteRedeemError(Kind kind, std::string expected = {}, std::string actual = {});

    Kind kind_;
    std::string expected_;
    std::string actual_;
    std::string what_;
};

// Redeeming invites is no longer offered: always throws InviteRedeemError::inviteFlowRemoved().
asio::awaitable<ConnectionBundle> redeem(InviteLink invite);

} // namespace nvr
