/*
 * UTF-8 decoding, encoding and validation are written here by hand; normalisation, case mapping,
 * general categories and grapheme breaks come from utf8proc. decodeOne is the one decoder:
 * decodeUtf8, isValidUtf8, trimBy, mapScalars and graphemeClusters all walk text through it, so
 * every ill-formed sequence becomes U+FFFD in the same way. Code that calls utf8proc_map first
 * repairs its input with wellFormed. Several entry points take an ASCII fast path, because NFC and
 * NFD leave ASCII unchanged and ASCII case mapping is only A-Z to a-z. toLower adds a final-sigma
 * check that looks at the decoded scalars on both sides.
 */
#include "Platform/Text/Unicode.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>

namespace platform {
namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Decodes one scalar at p (n > 0 bytes left). Returns the bytes consumed; an ill-formed sequence yields
// U+FFFD and consumes its maximal well-formed prefix (at least one byte).
std::size_t decodeOne(const unsigned char* p, std::size_t n, char32_t& cp) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t value;
    // Lead bytes C0 and C1 could only begin overlong two-byte forms, so two-byte leads start at
    // C2. The last branch refuses those, stray continuation bytes and F5-FF as one-byte U+FFFD.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        value = b0 & 0x0F;
        // Only the second byte's range narrows. After E0 it must be A0-BF, because lower values
        // are overlong forms. After ED it must be 80-9F, because higher values encode the
        // surrogates D800-DFFF.
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        value = b0 & 0x07;
        // After F0 the second byte must be 90-BF, which excludes overlong forms. After F4 it must
        // be 80-8F, which keeps the value at or below U+10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        cp = replacementCharacter;
        return 1;
    }
    for (std::size_t i = 1; i < len; ++i) {
        // On a missing or out-of-range byte, the i bytes read so far are consumed as one U+FFFD,
        // and the bad byte starts the next decode. E2 82 41 gives U+FFFD (2 bytes) and then "A".
        // In ED A0 80 the A0 fails at once, so the result is three U+FFFD.
        if (i >= n || p[i] < lo || p[i] > hi) {
            cp = replacementCharacter;
            return i;
        }
        value = (value << 6) | (p[i] & 0x3F);
        // From the third byte on, each continuation byte may take the full 80-BF range.
        lo = 0x80;
        hi = 0xBF;
    }
    cp = value;
    return len;
}

bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The text itself when well-formed, else its repaired copy (ill-formed parts as U+FFFD).
std::string wellFormed(std::string_view text) {
    if (isValidUtf8(text))
        return std::string(text);
    // Decoding and encoding again turns each ill-formed subsequence into one U+FFFD.
    return encodeUtf8(decodeUtf8(text));
}

std::string mapWith(std::string_view text, int options) {
    if (isAscii(text))
        return std::string(text); // ASCII is its own NFC and NFD
    // utf8proc_map reports an error on ill-formed UTF-8 instead of mapping it, so the text is
    // repaired first.
    const std::string input = wellFormed(text);
    utf8proc_uint8_t* out = nullptr;
    const auto n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(input.data()),
                     static_cast<utf8proc_ssize_t>(input.size()), &out, static_cast<utf8proc_option_t>(options));
    if (n < 0)
        return input; // cannot happen for well-formed input; keep the text rather than lose it
    // utf8proc_map allocates its result with malloc. The unique_ptr takes ownership and frees the
    // buffer after the bytes are copied into the returned string.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(out, &std::free);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

utf8proc_category_t categoryOf(char32_t c) {
    // Values past U+10FFFF are reported as unassigned and are never passed to utf8proc.
    if (c > 0x10FFFF)
        return UTF8PROC_CATEGORY_CN;
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

template <class Pred> std::string_view trimBy(std::string_view text, Pred inSet) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    // begin == n means no kept scalar has been seen yet. end is one past the last kept scalar, so
    // set members between kept scalars stay. Ill-formed bytes decode as U+FFFD, which is in
    // neither whitespace set, so they are never trimmed.
    std::size_t begin = n;
    std::size_t end = 0;
    std::size_t i = 0;
    while (i < n) {
        char32_t cp;
        const std::size_t len = decodeOne(p + i, n - i, cp);
        if (!inSet(cp)) {
            if (begin == n)
                begin = i;
            end = i + len;
        }
        i += len;
    }
    if (begin == n)
        return text.substr(0, 0);
    return text.substr(begin, end - begin);
}

template <class MapFn> std::string mapScalars(std::string_view text, MapFn map) {
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        i += decodeOne(p + i, text.size() - i, cp);
        appendUtf8(out, map(cp));
    }
    return out;
}

struct ScalarRange {
    char32_t first, last;
};

// The ranges must be sorted by first and must not overlap. upper_bound finds the first range that
// starts past c, and only the range before it can hold c. For 0x02B5 that range is {0x02B0,
// 0x02B8}, which holds it; for 0x02BA the same range ends too early.
template <std::size_t N> bool inRanges(const std::array<ScalarRange, N>& ranges, char32_t c) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                               [](char32_t value, const ScalarRange& range) { return value < range.first; });
    return it != ranges.begin() && c <= std::prev(it)->last;
}

// Unicode 15.0, as utf8proc 2.8. Cased letters beyond the categories Lu, Ll and Lt: the properties
// Other_Lowercase and Other_Uppercase (DerivedCoreProperties: Cased).
constexpr std::array<ScalarRange, 31> otherCased{{
    {0x00AA, 0x00AA},   {0x00BA, 0x00BA},   {0x02B0, 0x02B8},   {0x02C0, 0x02C1},   {0x02E0, 0x02E4},
    {0x0345, 0x0345},   {0x037A, 0x037A},   {0x10FC, 0x10FC},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},
    {0x1D9B, 0x1DBF},   {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2160, 0x217F},
    {0x24B6, 0x24E9},   {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},   {0xA770, 0xA770},   {0xA7F2, 0xA7F4},
    {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},   {0x10780, 0x10780}, {0x10783, 0x10785},
    {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D}, {0x1F130, 0x1F149}, {0x1F150, 0x1F169},
    {0x1F170, 0x1F189},
}};
// Case-ignorable scalars beyond the categories Mn, Me, Cf, Lm and Sk: the word-break classes MidLetter,
// MidNumLet and Single_Quote (DerivedCoreProperties: Case_Ignorable).
constexpr std::array<ScalarRange, 16> otherCaseIgnorable{{
    {0x0027, 0x0027},
    {0x002E, 0x002E},
    {0x003A, 0x003A},
    {0x00B7, 0x00B7},
    {0x0387, 0x0387},
    {0x055F, 0x055F},
    {0x05F4, 0x05F4},
    {0x2018, 0x2019},
    {0x2024, 0x2024},
    {0x2027, 0x2027},
    {0xFE13, 0xFE13},
    {0xFE52, 0xFE52},
    {0xFE55, 0xFE55},
    {0xFF07, 0xFF07},
    {0xFF0E, 0xFF0E},
    {0xFF1A, 0xFF1A},
}};

bool isCased(char32_t c) {
    const auto cat = categoryOf(c);
    return cat == UTF8PROC_CATEGORY_LU || cat == UTF8PROC_CATEGORY_LL || cat == UTF8PROC_CATEGORY_LT ||
           inRanges(otherCased, c);
}

bool isCaseIgnorable(char32_t c) {
    const auto cat = categoryOf(c);
    // Above U+10FFFF categoryOf gives Cn and neither table reaches that far, so such a value is
    // neither cased nor case-ignorable.
    return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME || cat == UTF8PROC_CATEGORY_CF ||
           cat == UTF8PROC_CATEGORY_LM || cat == UTF8PROC_CATEGORY_SK || inRanges(otherCaseIgnorable, c);
}

// The Final_Sigma condition (Unicode 3.13, table 3-17) for the scalar at `at`: a cased letter before it and
// none after it, either side looking past case-ignorable scalars (a scalar that is both counts as ignorable).
bool isFinalSigma(const std::u32string& scalars, std::size_t at) {
    // In "ΣΑ" nothing cased comes before the sigma, so it is not final. In "Α.Σ" the "." is
    // skipped as case-ignorable, the Α counts, and the end of the text follows, so it is final.
    std::size_t before = at;
    while (before > 0 && isCaseIgnorable(scalars[before - 1]))
        --before;
    if (before == 0 || !isCased(scalars[before - 1]))
        return false;
    std::size_t after = at + 1;
    while (after < scalars.size() && isCaseIgnorable(scalars[after]))
        ++after;
    return after == scalars.size() || !isCased(scalars[after]);
}

} // namespace

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // Each scalar consumes at least one byte, so text.size() is an upper bound on the result's
    // length.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        i += decodeOne(p + i, text.size() - i, cp);
        out += cp;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = replacementCharacter;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        // Only U+10000..U+10FFFF reach this branch after the replacement above, so c >> 18 fits in
        // the low three bits of F0.
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string encodeUtf8(std::u32string_view scalars) {
    std::string out;
    out.reserve(scalars.size());
    for (char32_t c : scalars)
        appendUtf8(out, c);
    return out;
}

bool isValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t i = 0;
    while (i < text.size()) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        const std::size_t len = decodeOne(p + i, text.size() - i, cp);
        // A decoded U+FFFD is either a repair or a real EF BF BD in the text. Only the real one
        // decodes as a complete 3-byte sequence. len == 3 is tested first, so the byte reads stay
        // inside that sequence.
        if (cp == replacementCharacter && !(len == 3 && p[i] == 0xEF && p[i + 1] == 0xBF && p[i + 2] == 0xBD))
            return false;
        i += len;
    }
    return true;
}

std::string normalizedNFC(std::string_view text) {
    return mapWith(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string normalizedNFD(std::string_view text) {
    return mapWith(text, UTF8PROC_STABLE | UTF8PROC_DECOMPOSE);
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    // Equal texts are equivalent without normalising. Two different all-ASCII texts never are,
    // because NFD leaves ASCII unchanged.
    if (isAscii(a) && isAscii(b))
        return false;
    return normalizedNFD(a) == normalizedNFD(b);
}

int compareCanonical(std::string_view a, std::string_view b) {
    // UTF-8 byte order is scalar order, so the normalised texts compare as bytes.
    if (isAscii(a) && isAscii(b)) {
        const int c = a.compare(b);
        // The result is clamped to -1, 0 or 1, because compare only promises a sign.
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Normalising both sides makes canonically equivalent texts compare as equal.
    const int c = normalizedNFC(a).compare(normalizedNFC(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string toLower(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return out;
    }
    // The simple mappings from utf8proc, and the two of SpecialCasing.txt that hold in every language: the
    // capital I with dot above keeps its dot as a combining mark, and a capital sigma that ends a word
    // becomes the final form.
    const std::u32string scalars = decodeUtf8(text);
    std::string out;
    // Each U+0130 grows by one byte (from two bytes to three), so the reserve is only a hint.
    out.reserve(text.size() + 2);
    for (std::size_t i = 0; i < scalars.size(); ++i) {
        const char32_t c = scalars[i];
        if (c == U'\u0130') {
            out += "i\u0307";
        } else if (c == U'\u03A3') {
            appendUtf8(out, isFinalSigma(scalars, i) ? U'\u03C2' : U'\u03C3');
        } else {
            // Every other scalar takes utf8proc's one-for-one simple mapping, so nothing expands
            // here.
            appendUtf8(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c))));
        }
    }
    return out;
}

std::string toUpper(std::string_view text) {
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
        return out;
    }
    // mapScalars decodes each scalar (ill-formed bytes as U+FFFD) and encodes its simple
    // upper-case mapping one for one.
    return mapScalars(
        text, [](char32_t c) { return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c))); });
}

std::string caseFolded(std::string_view text) {
    // For ASCII, folding is the same as lowering A-Z, so the fast path reuses toLower.
    if (isAscii(text))
        return toLower(text);
    return mapWith(text, UTF8PROC_STABLE | UTF8PROC_CASEFOLD);
}

bool isLetter(char32_t c) {
    const auto cat = categoryOf(c);
    // This relies on utf8proc's category enum listing Lu, Ll, Lt, Lm and Lo next to each other.
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO;
}

bool isNumber(char32_t c) {
    const auto cat = categoryOf(c);
    // Nd, Nl and No sit next to each other in the same enum.
    return cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO;
}

bool hasNumericValue(char32_t c) {
    static constexpr std::array<char32_t, 81> numericLetters{
#include "Platform/Text/NumericValueTable.inc"
    };
    // numericLetters must stay sorted in ascending order for binary_search.
    return isNumber(c) || std::binary_search(numericLetters.begin(), numericLetters.end(), c);
}

bool isDecimalDigit(char32_t c) {
    return categoryOf(c) == UTF8PROC_CATEGORY_ND;
}

bool isAlphanumeric(char32_t c) {
    const auto cat = categoryOf(c);
    // In enum order, the span from Lu to No covers the L, M and N groups.
    return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_NO;
}

bool isWhitespace(char32_t c) {
    // TAB is a control character (Cc), not Zs, so it is tested by value.
    return c == U'\t' || categoryOf(c) == UTF8PROC_CATEGORY_ZS;
}

bool isWhitespaceOrNewline(char32_t c) {
    // LF, VT, FF, CR and NEL are control characters, not Z*, so they are tested by value.
    if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == U'\t')
        return true;
    const auto cat = categoryOf(c);
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view trimWhitespace(std::string_view text) {
    return trimBy(text, isWhitespace);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
    return trimBy(text, isWhitespaceOrNewline);
}

std::string trimmedWhitespace(std::string_view text) {
    return std::string(trimWhitespace(text));
}

std::string trimmedWhitespaceAndNewlines(std::string_view text) {
    return std::string(trimWhitespaceAndNewlines(text));
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
    std::vector<std::string_view> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    std::size_t start = 0;
    // state carries context from one call to the next. Rules that look back further than one
    // scalar need it, such as pairs of regional indicators or emoji joined by ZWJ.
    utf8proc_int32_t state = 0;
    char32_t previous = 0;
    bool first = true;
    while (i < n) {
        char32_t cp;
        const std::size_t len = decodeOne(p + i, n - i, cp);
        // The first scalar has nothing before it, so no break is tested there. Each break closes
        // the cluster that runs from start up to the current scalar.
        if (!first && utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                       static_cast<utf8proc_int32_t>(cp), &state)) {
            out.push_back(text.substr(start, i - start));
            start = i;
        }
        first = false;
        previous = cp;
        i += len;
    }
    // The last cluster is closed after the loop; the empty text gives no clusters.
    if (n > 0)
        out.push_back(text.substr(start));
    return out;
}

std::size_t characterCount(std::string_view text) {
    if (isAscii(text)) {
        // Only CR LF joins two ASCII scalars into one character.
        std::size_t count = text.size();
        // For "a\r\nb" there are 4 bytes and one CR LF pair, so the count is 3.
        for (std::size_t i = 1; i < text.size(); ++i)
            if (text[i - 1] == '\r' && text[i] == '\n')
                --count;
        return count;
    }
    return graphemeClusters(text).size();
}

} // namespace platform
