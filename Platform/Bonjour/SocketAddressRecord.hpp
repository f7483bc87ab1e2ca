#pragma once

// Socket address records in the BSD layout that resolved service addresses travel in: byte 0 the record's
// length, byte 1 the family, bytes 2 and 3 the port in network byte order; IPv4 (family 2, 16 bytes) has its
// address at offset 4; IPv6 (family 30, 28 bytes) has it at offset 8 and the scope id at offset 24. The
// family numbers are the BSD ones, not Linux's.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform::bonjour {

inline constexpr std::uint8_t kFamilyIPv4 = 2;
inline constexpr std::uint8_t kFamilyIPv6 = 30;

std::vector<std::uint8_t> socketAddressRecordIPv4(const std::array<std::uint8_t, 4>& address, std::uint16_t port);
std::vector<std::uint8_t> socketAddressRecordIPv6(const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                                                  std::uint32_t scopeId = 0);

struct SocketAddressEndpoint {
    std::string host; // numeric address text; an IPv6 address without its zone
    std::uint16_t port = 0;
    bool operator==(const SocketAddressEndpoint&) const = default;
};

// The address of one record, or nothing for a record shorter than 16 bytes, an IPv6 record shorter than 28
// bytes, or another family.
std::optional<SocketAddressEndpoint> decodeSocketAddressRecord(std::span<const std::uint8_t> record);

} // namespace platform::bonjour
