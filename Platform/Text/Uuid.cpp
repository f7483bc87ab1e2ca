/*
 * Reads and writes 128-bit UUIDs. It takes three input forms: the dashed 36-character text, 32
 * dashless hex digits (rewritten into the dashed form and handed to parse), and 16 raw bytes. It
 * writes the upper-case dashed text, makes version 4 UUIDs from OpenSSL's random generator, and
 * hashes the bytes for std::hash. hexValue is the one digit check that both text readers share.
 */
#include "Platform/Text/Uuid.hpp"

#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace platform {
namespace {

// The value of one ASCII hex digit in either case, or -1 for any other char, which every caller
// treats as a rejection.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t b = 0;
    // i walks the text and b the 16 bytes. The segments have even lengths (8, 4, 4, 4, 12), so a
    // digit pair never straddles a dash and text[i + 1] stays inside the 36 characters.
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]);
        const int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        // For example, "a7" gives 10 << 4 | 7 = 0xA7.
        bytes[b++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromDashlessHex(std::string_view text) {
    // 32 characters that are each an ASCII hexadecimal digit are exactly 32 such bytes: any other byte is
    // either not a digit or part of a longer character.
    if (text.size() != 32)
        return std::nullopt;
    std::string dashed;
    dashed.reserve(36);
    for (std::size_t i = 0; i < 32; ++i) {
        if (hexValue(text[i]) < 0)
            return std::nullopt;
        // Dashes go before dashless digits 8, 12, 16 and 20, which puts them at positions 8, 13,
        // 18 and 23 of the dashed text that parse expects.
        if (i == 8 || i == 12 || i == 16 || i == 20)
            dashed.push_back('-');
        dashed.push_back(text[i]);
    }
    return parse(dashed);
}

std::optional<Uuid> Uuid::fromBytes(const void* data, std::size_t size) {
    if (size != 16 || data == nullptr)
        return std::nullopt;
    Bytes bytes{};
    std::memcpy(bytes.data(), data, 16);
    return Uuid(bytes);
}

Uuid Uuid::random() {
    Bytes bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("the random generator failed to make a UUID");
    // Byte 6 keeps its low nibble and gets 4 as its high nibble; byte 8 keeps its low six bits and
    // gets 10 as its top two.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::string Uuid::string() const {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 split the bytes 4-2-2-2-6, which is the 8-4-4-4-12
        // digit layout.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += '-';
        out += hex[bytes_[i] >> 4];
        out += hex[bytes_[i] & 15];
    }
    return out;
}

bool Uuid::isNil() const {
    // Nil means all 16 bytes are zero, the value of a default-constructed Uuid.
    return *this == Uuid();
}

} // namespace platform

std::size_t std::hash<platform::Uuid>::operator()(const platform::Uuid& uuid) const noexcept {
    // FNV-1a over the 16 bytes.
    std::uint64_t h = 1469598103934665603ULL;
    for (auto b : uuid.bytes()) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    return static_cast<std::size_t>(h);
}
