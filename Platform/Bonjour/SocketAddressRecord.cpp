/*
 * Builds the fixed-size BSD-layout address records for IPv4 and IPv6 and turns a received record
 * back into numeric address text and a port. Both builders zero-fill a record, write its length
 * and family bytes, then share putPort for the port. The decoder reads the same offsets.
 */
#include "Platform/Bonjour/SocketAddressRecord.hpp"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

namespace platform::bonjour {
namespace {

// Writes the high byte first. For example, port 8080 (0x1F90) gives record[2] = 0x1F and record[3]
// = 0x90. The record must already hold at least 4 bytes.
void putPort(std::vector<std::uint8_t>& record, std::uint16_t port) {
    record[2] = static_cast<std::uint8_t>(port >> 8);
    record[3] = static_cast<std::uint8_t>(port & 0xFF);
}

} // namespace

std::vector<std::uint8_t> socketAddressRecordIPv4(const std::array<std::uint8_t, 4>& address, std::uint16_t port) {
    // Zero-filled, so bytes 8 to 15 after the address stay zero.
    std::vector<std::uint8_t> record(16, 0);
    record[0] = 16;
    record[1] = kFamilyIPv4;
    putPort(record, port);
    std::memcpy(record.data() + 4, address.data(), 4);
    return record;
}

std::vector<std::uint8_t> socketAddressRecordIPv6(const std::array<std::uint8_t, 16>& address, std::uint16_t port,
                                                  std::uint32_t scopeId) {
    // Zero-filled, so bytes 4 to 7 between the port and the address stay zero.
    std::vector<std::uint8_t> record(28, 0);
    record[0] = 28;
    record[1] = kFamilyIPv6;
    putPort(record, port);
    std::memcpy(record.data() + 8, address.data(), 16);
    // The scope id is kept in host byte order, as the socket address structure holds it.
    std::memcpy(record.data() + 24, &scopeId, 4);
    return record;
}

std::optional<SocketAddressEndpoint> decodeSocketAddressRecord(std::span<const std::uint8_t> record) {
    if (record.size() < 16)
        return std::nullopt;
    const std::uint8_t family = record[1];
    // Rebuilds the big-endian port, the inverse of putPort.
    const auto port = static_cast<std::uint16_t>(record[2] << 8 | record[3]);
    char text[INET6_ADDRSTRLEN] = {};
    // An IPv6 record shorter than 28 bytes skips both branches and ends in the final else.
    if (family == kFamilyIPv6 && record.size() >= 28) {
        if (::inet_ntop(AF_INET6, record.data() + 8, text, sizeof text) == nullptr)
            return std::nullopt;
    } else if (family == kFamilyIPv4) {
        if (::inet_ntop(AF_INET, record.data() + 4, text, INET_ADDRSTRLEN) == nullptr)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // The zone is dropped because the scope id at offset 24 is never read.
    return SocketAddressEndpoint{text, port};
}

} // namespace platform::bonjour
