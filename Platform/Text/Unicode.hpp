#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Unicode text helpers over utf8proc. Texts are UTF-8; ill-formed byte sequences in an input are read as
// U+FFFD REPLACEMENT CHARACTER (one per maximal ill-formed subsequence), so every function has a result.
// Nothing here depends on the process locale.

// Decodes UTF-8 to scalars (ill-formed sequences as U+FFFD) and back.
std::u32string decodeUtf8(std::string_view text);
std::string encodeUtf8(std::u32string_view scalars);
void appendUtf8(std::string& out, char32_t scalar); // a surrogate or value past U+10FFFF appends U+FFFD
bool isValidUtf8(std::string_view text);

// Canonical composition (NFC) and decomposition (NFD).
std::string normalizedNFC(std::string_view text);
std::string normalizedNFD(std::string_view text);

// Equality up to canonical equivalence: "é" (U+00E9) equals "e" + U+0301. Case, compatibility forms
// ("ﬁ" vs "fi") and white space still differ.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// Orders by Unicode scalar values after NFC normalisation: case-sensitive, no locale ("Zeta" < "alpha").
// Negative, zero (canonically equivalent) or positive.
int compareCanonical(std::string_view a, std::string_view b);

// Unicode lower-casing with the full mapping, independent of language: each scalar's simple mapping, except
// that "İ" (U+0130) becomes "i" + U+0307 and a capital sigma at the end of a word becomes "ς" (final sigma):
// "ΟΔΟΣ Mac" gives "οδος mac". ASCII fast path.
std::string toLower(std::string_view text);
// Upper-case form by each scalar's simple Unicode upper-case mapping (ASCII fast path).
std::string toUpper(std::string_view text);
// Full Unicode case folding, for comparing texts without regard to case: "STRASSE", "Straße" and "strasse"
// fold alike, so do the Kelvin sign and "k", or "ſ" (long s) and "s".
std::string caseFolded(std::string_view text);

// Classification of one scalar by its general category.
bool isLetter(char32_t c);       // L*
bool isNumber(char32_t c);       // Nd, Nl, No: digits of any script, Roman numerals, fractions, superscripts
bool isDecimalDigit(char32_t c); // Nd
// Any scalar with a Unicode numeric value: category N and also letters that are numerals, such as the CJK
// 一 三 四 七 九 十.
bool hasNumericValue(char32_t c);
bool isAlphanumeric(char32_t c); // L*, M*, N* (letters with their marks, and numbers)
// White space sets as the platform names them:
//   whitespace:             category Zs and U+0009 TAB (no line breaks)
//   whitespace and newlines: category Z* (Zs, Zl, Zp), U+000A...U+000D and U+0085
bool isWhitespace(char32_t c);
bool isWhitespaceOrNewline(char32_t c);

// Removes the scalars of the set from both ends.
std::string_view trimWhitespace(std::string_view text);
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// The same as owned texts.
std::string trimmedWhitespace(std::string_view text);
std::string trimmedWhitespaceAndNewlines(std::string_view text);

// User-perceived characters (extended grapheme clusters): "e" + U+0301 is one character, so is a flag
// or a family emoji. The views point into `text`.
std::vector<std::string_view> graphemeClusters(std::string_view text);
std::size_t characterCount(std::string_view text);

} // namespace platform
