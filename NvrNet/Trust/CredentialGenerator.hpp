#pragma once

#include <cstdint>
#include <string>

namespace nvr {

// Random passwords of letters and digits, from OpenSSL's CSPRNG.
namespace CredentialGenerator {

// Returns `length` characters, each drawn uniformly and independently from a-z, A-Z, 0-9.
// Throws std::invalid_argument for a length below 1 and std::runtime_error when the random source fails.
std::string generateAlphanumericPassword(std::int64_t length);

// The index step on its own, so the rejection rule can be checked with chosen words: returns the index in
// [0, 62) for `word`, or -1 when the word must be discarded.
int alphabetIndexForWord(std::uint64_t word);

} // namespace CredentialGenerator

} // namespace nvr
