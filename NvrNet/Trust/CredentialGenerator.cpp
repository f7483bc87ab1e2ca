/*
 * Builds each password character from 64 random bits: the word is multiplied by the alphabet size,
 * the high half of the product picks the character and the low half decides whether the word is
 * discarded, which keeps all 62 characters equally likely.
 */
#include "NvrNet/Trust/CredentialGenerator.hpp"

#include <openssl/rand.h>

#include <stdexcept>
#include <string_view>

namespace nvr::CredentialGenerator {

namespace {

constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
static_assert(kAlphabet.size() == 62);

// (2^64 - 62) mod 62: low products below this fall in the short, biased last interval.
constexpr std::uint64_t kRejectBelow = (0 - std::uint64_t{62}) % 62;
static_assert(kRejectBelow == 16);

std::uint64_t randomWord() {
    unsigned char bytes[sizeof(std::uint64_t)];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw std::runtime_error("the system's random source failed");
    }
    std::uint64_t word = 0;
    for (unsigned char byte : bytes) {
        word = (word << 8) | byte;
    }
    return word;
}

} // namespace

// Word 1 gives product 62, whose low half 62 passes and whose high half 0 picks 'a'; word 0 gives
// low half 0 and is rejected.
int alphabetIndexForWord(std::uint64_t word) {
    const unsigned __int128 product = static_cast<unsigned __int128>(word) * kAlphabet.size();
    if (static_cast<std::uint64_t>(product) < kRejectBelow) {
        return -1;
    }
    return static_cast<int>(product >> 64);
}

std::string generateAlphanumericPassword(std::int64_t length) {
    if (length < 1) {
        throw std::invalid_argument("password length must be at least 1");
    }
    std::string password;
    password.reserve(static_cast<std::size_t>(length));
    for (std::int64_t position = 0; position < length; ++position) {
        int index = -1;
        // Only 16 of the 2^64 words are rejected, so this loop almost never runs a second time.
        while (index < 0) {
            index = alphabetIndexForWord(randomWord());
        }
        password.push_back(kAlphabet[static_cast<std::size_t>(index)]);
    }
    return password;
}

} // namespace nvr::CredentialGenerator
