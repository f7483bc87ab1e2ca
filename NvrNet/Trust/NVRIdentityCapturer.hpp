#pragma once

#include "NvrAPI/ErrorBase.hpp"
#include "Platform/Async/Asio.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nvr {

// Who a TLS server is, as seen by one connection to it.
struct NVRIdentityResult {
    // SHA-256 of certificateDer: 64 lower-case hexadecimal digits.
    std::string fingerprint;
    // The leaf certificate as the server presented it.
    std::vector<std::uint8_t> certificateDer;
    // The address actually reached, without an IPv6 zone.
    std::optional<std::string> resolvedIP;
    std::optional<std::int64_t> resolvedPort;

    bool operator==(const NVRIdentityResult&) const = default;
};

class IdentityCaptureError : public DisplayableError {
public:
    enum class Kind {
        connectionFailed,  // resolving, connecting or the handshake failed
        badServerResponse, // the handshake completed without a leaf certificate
        timedOut,          // no answer within the capture's time limit
    };

    static IdentityCaptureError connectionFailed(std::error_code code, std::string reason);
    static IdentityCaptureError badServerResponse();
    static IdentityCaptureError timedOut();

    Kind kind() const noexcept { return kind_; }
    // The system's code for connectionFailed; empty otherwise.
    std::error_code code() const noexcept { return code_; }
    const std::string& reason() const noexcept { return reason_; }

    std::string userMessage() const override;
    std::string debugDescription() const override;

private:
    IdentityCaptureError(Kind kind, std::error_code code, std::string reason)
        : kind_(kind), code_(code), reason_(std::move(reason)) {}

    Kind kind_;
    std::error_code code_;
    std::string reason_;
};

// Reads an unknown server's certificate before anything trusts it: one TLS connection that accepts any
// certificate, records the leaf, notes the address reached, and closes again.
class NVRIdentityCapturer {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{10'000};

    // `host` is a DNS name or an address literal (IPv6 with or without brackets, a "%zone" allowed).
    // Throws IdentityCaptureError; cancelling the awaiting task ends the capture at once with
    // asio::error::operation_aborted.
    static asio::awaitable<NVRIdentityResult> capture(std::string host, std::uint16_t port,
                                                      std::chrono::milliseconds timeout = defaultTimeout);
};

// Lower-case hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(const std::vector<std::uint8_t>& bytes);

// The text of an address up to its first "%" (the IPv6 zone, e.g. an interface name, is dropped).
std::string addressWithoutZone(std::string_view address);

} // namespace nvr
