#include "Platform/Text/Unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>
#include <unicode/utypes.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Named scalars keep the tables readable.
const std::string eAcute = "\xC3\xA9";               // U+00E9
const std::string eCombining = "e\xCC\x81";          // e + U+0301
const std::string angstrom = "\xE2\x84\xAB";         // U+212B ANGSTROM SIGN
const std::string aRing = "\xC3\x85";                // U+00C5
const std::string nbsp = "\xC2\xA0";                 // U+00A0
const std::string ideographicSpace = "\xE3\x80\x80"; // U+3000
const std::string lineSeparator = "\xE2\x80\xA8";    // U+2028
const std::string nextLine = "\xC2\x85";             // U+0085
const std::string zeroWidthSpace = "\xE2\x80\x8B";   // U+200B

TEST(UnicodeTest, NormalisationComposesAndDecomposesCanonically) {
    struct Case {
        std::string text, nfc, nfd;
    };
    const Case cases[] = {
        {"abc", "abc", "abc"},
        {eAcute, eAcute, eCombining},
        {eCombining, eAcute, eCombining},
        {angstrom, aRing, "A\xCC\x8A"},
        // Compatibility forms are not canonical: the ligature stays.
        {"\xEF\xAC\x81", "\xEF\xAC\x81", "\xEF\xAC\x81"},
        // Combining marks are put in canonical order: dot below (ccc 220) before acute (ccc 230).
        {"a\xCC\x81\xCC\xA3", "\xE1\xBA\xA1\xCC\x81", "a\xCC\xA3\xCC\x81"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::normalizedNFC(c.text), c.nfc);
        EXPECT_EQ(platform::normalizedNFD(c.text), c.nfd);
    }
}

TEST(UnicodeTest, CanonicalEquivalenceAndOrdering) {
    struct Case {
        std::string a, b;
        bool equivalent;
        int order;
    };
    const Case cases[] = {
        {eAcute, eCombining, true, 0},
        {"caf" + eAcute, "cafe\xCC\x81", true, 0},
        {angstrom, aRing, true, 0},
        {"abc", "abc", true, 0},
        {"abc", "ABC", false, 1},
        {"Zeta", "alpha", false, -1},
        {"e", eAcute, false, -1},
        {eCombining, "f", false, 1},
        {"\xEF\xAC\x81", "fi", false, 1},
        {"", "", true, 0},
        {"", "a", false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(platform::canonicallyEquivalent(c.a, c.b), c.equivalent);
        EXPECT_EQ(platform::canonicallyEquivalent(c.b, c.a), c.equivalent);
        EXPECT_EQ(platform::compareCanonical(c.a, c.b), c.order);
        EXPECT_EQ(platform::compareCanonical(c.b, c.a), -c.order);
    }
}

TEST(UnicodeTest, CaseMappingCoversNonAsciiLetters) {
    struct Case {
        std::string text, lower, upper;
    };
    const Case cases[] = {
        {"TRUE", "true", "TRUE"},
        {"MiXeD 123", "mixed 123", "MIXED 123"},
        {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\xA4\xC3\xB6\xC3\xBC", "\xC3\x84\xC3\x96\xC3\x9C"}, // ÄÖÜ
        {"\xCE\x91\xCE\x92", "\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},                         // ΑΒ
        {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\xB8\xD1\x80", "\xD0\x9C\xD0\x98\xD0\xA0"}, // Мир
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::toLower(c.text), c.lower);
        EXPECT_EQ(platform::toUpper(c.text), c.upper);
    }
}

// The full mapping's special cases that hold in every language, and the final sigma's context rule.
TEST(UnicodeTest, LowerCasingUsesTheFullMappingWithFinalSigma) {
    const std::pair<std::string, std::string> cases[] = {
        {"\u0130stanbul", "i\u0307stanbul"},                              // İ keeps its dot as a combining mark
        {"\u039F\u0394\u039F\u03A3 Mac", "\u03BF\u03B4\u03BF\u03C2 mac"}, // ΟΔΟΣ Mac: final sigma before a blank
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},         // ... and at the end of the text
        {"\u03A3", "\u03C3"},                                             // no cased letter before it
        {"\u03A3\u0391", "\u03C3\u03B1"},                                 // a word's first letter
        {"\u0391\u03A3\u0391", "\u03B1\u03C3\u03B1"},                     // inside a word
        {"\u0391\u03A3.", "\u03B1\u03C2."},                               // "." ends the word and is case-ignorable
        {"\u0391.\u03A3", "\u03B1.\u03C2"},                               // looks back past a case-ignorable "."
        {"\u0391\u03A3\u0301\u0391", "\u03B1\u03C3\u0301\u03B1"},         // looks ahead past a combining mark
        {"\u0391\u03A3'", "\u03B1\u03C2'"},                               // an apostrophe is case-ignorable
        {"1\u03A3", "1\u03C3"},                                           // a digit is not cased
        {"\u00AA\u03A3", "\u00AA\u03C2"},                                 // ª is cased (Other_Lowercase)
        {"\u03A3\u03A3", "\u03C3\u03C2"},                                 // the second one ends the word
        {"\u0391\u03A3\u2160", "\u03B1\u03C3\u2170"},                     // Ⅰ is cased (Other_Uppercase)
        {"\u0391\u03A3\xFF", "\u03B1\u03C2\uFFFD"},                       // an ill-formed byte reads as U+FFFD
        {"\u1E9E", "\u00DF"},                                             // capital sharp s
        {"\u2126", "\u03C9"},                                             // ohm sign
    };
    for (const auto& [text, lower] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(platform::toLower(text), lower);
    }
}

// ICU lower-cases with the root locale as the platform does: the full mapping, final sigma included.
std::string icuLower(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::string out(text.size() * 3 + 16, '\0');
    const int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                                static_cast<int32_t>(text.size()), &status);
    ucasemap_close(map);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Random texts of every length class against ICU (the same Unicode version as utf8proc). Half the scalars come
// from a pool of the cases that matter (sigmas, dotted I, cased and case-ignorable neighbours, blanks), the
// rest from anywhere in Unicode.
TEST(UnicodeTest, LowerCasingMatchesIcuOnRandomTexts) {
    const std::u32string pool = U"\u03A3\u03A3\u03A3\u03C3\u03C2\u0130Ii\u0391\u03B1AzZ.'':\u00B7\u2019"
                                U"\u0301\u0345\u00AD\u02B0\u00AA\u2160\u24B6 -1\u4E2D\U0001F600\u1E9E\u0345";
    std::mt19937 random(5102);
    auto scalar = [&]() -> char32_t {
        if (random() % 2 == 0)
            return pool[random() % pool.size()];
        for (;;) {
            const char32_t c = random() % 2 == 0 ? random() % 0x3000 : random() % 0x110000;
            if (c != 0 && (c < 0xD800 || c > 0xDFFF))
                return c;
        }
    };
    const std::size_t lengths[] = {0, 1, 2, 3, 5, 8, 13, 64, 300};
    int compared = 0;
    for (std::size_t length : lengths) {
        for (int round = 0; round < 400; ++round) {
            std::u32string scalars;
            for (std::size_t i = 0; i < length; ++i)
                scalars += scalar();
            const std::string text = platform::encodeUtf8(scalars);
            const std::string lower = platform::toLower(text);
            ASSERT_EQ(lower, icuLower(text)) << "text: " << text;
            // Lower-casing a lower-cased text changes nothing.
            ASSERT_EQ(platform::toLower(lower), lower) << "text: " << text;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 9 * 400);
}

TEST(UnicodeTest, ClassifiesScalarsByGeneralCategory) {
    struct Case {
        char32_t c;
        bool letter, number, whitespace, whitespaceOrNewline;
    };
    const Case cases[] = {
        {U'a', true, false, false, false},
        {U'\u00E9', true, false, false, false},
        {U'\u4E2D', true, false, false, false}, // CJK ideograph
        {U'5', false, true, false, false},
        {U'\u0663', false, true, false, false}, // ARABIC-INDIC DIGIT THREE
        {U'\u00BD', false, true, false, false}, // VULGAR FRACTION ONE HALF
        {U'\u2167', false, true, false, false}, // ROMAN NUMERAL EIGHT
        {U'\u00B2', false, true, false, false}, // SUPERSCRIPT TWO
        {U' ', false, false, true, true},
        {U'\t', false, false, true, true},
        {U'\u00A0', false, false, true, true},
        {U'\u3000', false, false, true, true},
        {U'\n', false, false, false, true},
        {U'\r', false, false, false, true},
        {U'\v', false, false, false, true},
        {U'\f', false, false, false, true},
        {U'\u0085', false, false, false, true},
        {U'\u2028', false, false, false, true},
        {U'\u2029', false, false, false, true},
        {U'\u200B', false, false, false, false}, // ZERO WIDTH SPACE is a format character
        {U'x', true, false, false, false},
        {U'\u00D7', false, false, false, false}, // MULTIPLICATION SIGN
        {U'\u0301', false, false, false, false}, // combining mark
        {char32_t(0x110000), false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c.c));
        EXPECT_EQ(platform::isLetter(c.c), c.letter);
        EXPECT_EQ(platform::isNumber(c.c), c.number);
        EXPECT_EQ(platform::isWhitespace(c.c), c.whitespace);
        EXPECT_EQ(platform::isWhitespaceOrNewline(c.c), c.whitespaceOrNewline);
    }
    EXPECT_TRUE(platform::isAlphanumeric(U'\u0301'));
    EXPECT_TRUE(platform::isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(platform::isDecimalDigit(U'\u00BD'));
}

TEST(UnicodeTest, TrimmingRemovesOnlyItsSetFromBothEnds) {
    struct Case {
        std::string text, whitespace, whitespaceAndNewlines;
    };
    const Case cases[] = {
        {" \t abc \t", "abc", "abc"},
        {"\n abc \n", "\n abc \n", "abc"},
        {nbsp + "a b" + ideographicSpace, "a b", "a b"},
        {lineSeparator + "x" + nextLine, lineSeparator + "x" + nextLine, "x"},
        {zeroWidthSpace + "x", zeroWidthSpace + "x", zeroWidthSpace + "x"},
        {" \t ", "", ""},
        {" \r\n ", "\r\n", ""},
        {"", "", ""},
        {" \xFF ", "\xFF", "\xFF"}, // ill-formed bytes are not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::trimWhitespace(c.text), c.whitespace);
        EXPECT_EQ(platform::trimWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
        EXPECT_EQ(platform::trimmedWhitespace(c.text), c.whitespace);
        EXPECT_EQ(platform::trimmedWhitespaceAndNewlines(c.text), c.whitespaceAndNewlines);
    }
}

TEST(UnicodeTest, IllFormedUtf8ReadsAsReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string scalars;
        bool valid;
    };
    const Case cases[] = {
        {"a\xC3\xA9", U"a\u00E9", true},
        {"\xF0\x9F\x98\x80", U"\U0001F600", true},
        {"\xEF\xBF\xBD", U"\uFFFD", true},
        {"\xFF", U"\uFFFD", false},
        {"\xC0\xAF", U"\uFFFD\uFFFD", false}, // overlong
        {"\xE2\x82", U"\uFFFD", false},       // truncated: one replacement for the prefix
        {"\xE2\x82"
         "a",
         U"\uFFFDa", false},
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},           // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // past U+10FFFF
        {"\x80", U"\uFFFD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(platform::decodeUtf8(c.bytes), c.scalars);
        EXPECT_EQ(platform::isValidUtf8(c.bytes), c.valid);
    }
    EXPECT_EQ(platform::encodeUtf8(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
    std::string out;
    platform::appendUtf8(out, char32_t(0xD800));
    EXPECT_EQ(out, "\xEF\xBF\xBD");
    // Normalising repairs ill-formed input instead of failing.
    EXPECT_EQ(platform::normalizedNFC("e\xCC\x81\xFF"), eAcute + "\xEF\xBF\xBD");
}

TEST(UnicodeTest, UserPerceivedCharactersAreGraphemeClusters) {
    struct Case {
        std::string text;
        std::vector<std::string> clusters;
    };
    const Case cases[] = {
        {"abc", {"a", "b", "c"}},
        {"", {}},
        {eCombining + "x", {eCombining, "x"}},
        {"x\xCC\x81", {"x\xCC\x81"}},
        {"\r\n", {"\r\n"}},
        {"\n\r", {"\n", "\r"}},
        // Two regional-indicator flags (DE, FR).
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
         {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7"}},
        // Family: man ZWJ woman ZWJ girl.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"}},
        // Hangul syllable from conjoining jamo.
        {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto clusters = platform::graphemeClusters(c.text);
        EXPECT_EQ(std::vector<std::string>(clusters.begin(), clusters.end()), c.clusters);
        EXPECT_EQ(platform::characterCount(c.text), c.clusters.size());
    }
    EXPECT_EQ(platform::characterCount(std::string(20, 'a')), 20u);
    EXPECT_EQ(platform::characterCount("a\r\nb"), 3u);
}

} // namespace
