#pragma once

// Sec-WebSocket-Accept as a test's or a fuzz harness's own WebSocket peer answers it, computed without the
// library under test.

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

// Sec-WebSocket-Accept for a client's key (RFC 6455, 4.2.2).
inline std::string acceptKeyFor(std::string_view key) {
    const std::string input = std::string(key) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
    unsigned char encoded[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
    const int length = EVP_EncodeBlock(encoded, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(length));
}

} // namespace testing_support
