#pragma once

// For the harnesses whose peer answers the WebSocket client's upgrade request: the parts of the handshake the
// peer computes itself, rather than through the library under test.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace fuzzing {

// Sec-WebSocket-Accept for the client's key (RFC 6455, 4.2.2).
inline std::string acceptFor(std::string_view key) {
    const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

// The value of the first field `name` (lower case) in a request or response head, without leading spaces.
inline std::string headerValue(std::string_view head, std::string_view name) {
    std::string lowered(head);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto at = lowered.find("\r\n" + std::string(name) + ":");
    if (at == std::string::npos)
        return {};
    auto value = head.substr(at + 3 + name.size());
    value = value.substr(0, value.find("\r\n"));
    while (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    return std::string(value);
}

} // namespace fuzzing
