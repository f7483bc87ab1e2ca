#pragma once

// The single-instance hand-over's message as the listening instance reads it, apart from the socket (and from
// Qt): a 4-byte big-endian length, then that many bytes, at most handOverMaximumBytes, one message per
// connection.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace manager {

inline constexpr std::size_t handOverHeaderBytes = 4;
inline constexpr std::size_t handOverMaximumBytes = 64 * 1024;

struct HandOverReading {
    enum class Status {
        incomplete, // more bytes must come
        complete,   // `message` is the whole message
        refused,    // announced over the cap, or more bytes than announced: dropped unread
    };
    Status status = Status::incomplete;
    std::string_view message; // within the bytes read
};

// What the bytes received so far on one connection amount to.
inline HandOverReading readHandOver(std::string_view received) {
    if (received.size() < handOverHeaderBytes) {
        return {};
    }
    const auto* header = reinterpret_cast<const unsigned char*>(received.data());
    const std::uint32_t announced = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                                    (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (announced > handOverMaximumBytes) {
        return {HandOverReading::Status::refused, {}};
    }
    const std::size_t total = handOverHeaderBytes + announced;
    if (received.size() < total) {
        return {};
    }
    if (received.size() > total) {
        return {HandOverReading::Status::refused, {}};
    }
    return {HandOverReading::Status::complete, received.substr(handOverHeaderBytes)};
}

} // namespace manager
