#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 128-bit UUID. Text form: 8-4-4-4-12 hexadecimal digits joined by "-" (36 characters), upper-case
// when written, either case when read.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr Uuid() = default; // all zero
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // Exactly the 36-character form; anything else (braces, no dashes, blanks, other lengths) is nullopt.
    static std::optional<Uuid> parse(std::string_view text);
    // Exactly 32 hexadecimal digits without dashes, either case (a daemon id in a TXT record); anything
    // else, a digit carrying a combining mark included, is nullopt.
    static std::optional<Uuid> fromDashlessHex(std::string_view text);
    // Exactly 16 bytes, e.g. a BLOB column; anything else is nullopt.
    static std::optional<Uuid> fromBytes(const void* data, std::size_t size);
    // A version 4 (random) UUID from OpenSSL's RAND_bytes; throws std::runtime_error if the generator fails.
    static Uuid random();

    const Bytes& bytes() const { return bytes_; }
    std::string string() const; // upper-case text form
    bool isNil() const;

    constexpr bool operator==(const Uuid&) const = default;
    constexpr std::strong_ordering operator<=>(const Uuid&) const = default; // byte order

private:
    Bytes bytes_{};
};

} // namespace platform

template <> struct std::hash<platform::Uuid> { std::size_t operator()(const platform::Uuid& uuid) const noexcept; };
