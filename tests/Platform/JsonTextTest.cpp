/*
 * Checks the JSON layer from both ends. parseJson must reject malformed text with one
 * dataCorrupted JsonDecodeError at the empty path. serializeJson must write compact or pretty text
 * whose member order, escaping and number forms match fixed strings. Number tests push many
 * doubles and edge literals through serialize then parse, read them back through JsonArrayReader
 * and JsonValueReader, and compare bit patterns, so a change in the last bit or in the sign of
 * zero is caught. A final test checks JsonObjectBuilder's member order, replacement of a repeated
 * key and omission of empty optionals.
 */
#include "Platform/Json/JsonText.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include "TextTestLocale.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using platform::JsonDecodeError;
using platform::JsonWriteOptions;
using platform::parseJson;
using platform::serializeJson;

// Each text is wrong as a whole document, so the error carries an empty member path and still a
// description; the 300-bracket case is also never closed.
TEST(JsonParseTest, MalformedTextThrowsDataCorruptedForTheWholeDocument) {
    const std::string cases[] = {
        "",    "   ",       "{",   "[1,]",     "{\"a\":1,}",     "// comment\n1", "nul", "tru",
        "1 2", "{\"a\" 1}", "'x'", "\"\xff\"", "\"unterminated", "[1] x",         "NaN", std::string(300, '['),
    };
    for (const auto& text : cases) {
        // Only the first 20 characters are traced, which keeps the 300-bracket case readable in
        // failure output.
        SCOPED_TRACE(text.substr(0, 20));
        try {
            parseJson(text);
            // Reached only when parseJson returned instead of throwing.
            ADD_FAILURE() << "parsed";
        } catch (const JsonDecodeError& e) {
            EXPECT_EQ(e.kind(), JsonDecodeError::Kind::dataCorrupted);
            EXPECT_EQ(e.path(), "");
            EXPECT_FALSE(e.description().empty());
        }
    }
}

TEST(JsonParseTest, WellFormedDocumentsParseWithSurroundingWhiteSpace) {
    EXPECT_EQ(parseJson(" \n{\"a\": [1, 2.5, \"x\", null, true]}\t"),
              boost::json::value({{"a", {1, 2.5, "x", nullptr, true}}}));
    EXPECT_EQ(parseJson("5"), boost::json::value(5));
    EXPECT_EQ(parseJson("\"\""), boost::json::value(""));
    // Two hundred nested arrays that all close must parse, so nesting at this depth alone is not
    // treated as malformed.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    EXPECT_NO_THROW(parseJson(deep));
}

TEST(JsonSerializeTest, CompactOutputKeepsMemberOrderAndEscapesWhatJsonNeeds) {
    struct Case {
        const char* name;
        boost::json::value value;
        JsonWriteOptions options;
        const char* text;
    };
    // Sorted keys compare by byte, so uppercase "B" comes before "a". Whole doubles print without
    // a fraction, with 1e15 written in full while 1e16 switches to exponent form. -0.0 keeps its
    // sign as "-0", and the 64-bit extremes of both signed and unsigned print exactly.
    const Case cases[] = {
        {"insertion order", boost::json::object{{"z", 1}, {"a", 2}, {"m", 3}}, {}, R"({"z":1,"a":2,"m":3})"},
        {"sorted keys",
         boost::json::object{{"z", 1}, {"a", 2}, {"B", 3}},
         {.sortedKeys = true},
         R"({"B":3,"a":2,"z":1})"},
        {"slash left alone", boost::json::value("a/b"), {}, R"("a/b")"},
        {"slash escaped when asked", boost::json::value("https://x/y"), {.escapeSlash = true}, R"("https:\/\/x\/y")"},
        {"quotes, backslash and controls",
         boost::json::value("\"\\\b\f\n\r\t\x01\x1f"),
         {},
         R"("\"\\\b\f\n\r\t\u0001\u001f")"},
        {"non-ASCII stays UTF-8", boost::json::value("caf\xC3\xA9 \xE2\x82\xAC"), {}, "\"caf\xC3\xA9 \xE2\x82\xAC\""},
        {"whole doubles as integers", boost::json::array{12.0, -3.0, 0.0, 1e15}, {}, "[12,-3,0,1000000000000000]"},
        {"other doubles shortest", boost::json::array{0.25, -1.5, 1e-05, 1e16, 0.1}, {}, "[0.25,-1.5,1e-05,1e+16,0.1]"},
        {"negative zero", boost::json::value(-0.0), {}, "-0"},
        {"64-bit integers",
         boost::json::array{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()},
         {},
         "[-9223372036854775808,18446744073709551615]"},
        {"literals", boost::json::array{nullptr, true, false}, {}, "[null,true,false]"},
        {"empty containers",
         boost::json::object{{"a", boost::json::array{}}, {"o", boost::json::object{}}},
         {},
         R"({"a":[],"o":{}})"},
        {"keys are escaped too", boost::json::object{{"a/\"b", 1}}, {.escapeSlash = true}, R"({"a\/\"b":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serializeJson(c.value, c.options), c.text);
    }
}

// Pretty form uses two spaces per level and " : " between key and value, puts each element on its
// own line, and writes an empty array as "[]" on one line.
TEST(JsonSerializeTest, PrettyOutputIndentsByTwoWithSpacedColons) {
    const boost::json::value v = {{"b", {1, 2}}, {"a", {{"x", "y"}}}, {"e", boost::json::array{}}};
    EXPECT_EQ(serializeJson(v, {.sortedKeys = true, .prettyPrinted = true}), "{\n"
                                                                             "  \"a\" : {\n"
                                                                             "    \"x\" : \"y\"\n"
                                                                             "  },\n"
                                                                             "  \"b\" : [\n"
                                                                             "    1,\n"
                                                                             "    2\n"
                                                                             "  ],\n"
                                                                             "  \"e\" : []\n"
                                                                             "}");
}

// NaN and infinity, alone or inside an array, must throw std::invalid_argument rather than produce
// text that JSON cannot parse back.
TEST(JsonSerializeTest, NonFiniteNumbersHaveNoJsonForm) {
    EXPECT_THROW(serializeJson(boost::json::value(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
    EXPECT_THROW(serializeJson(boost::json::array{std::numeric_limits<double>::infinity()}), std::invalid_argument);
}

// Every option combination, with escaped slashes, sorted keys and pretty layout, must parse back
// to an equal value, including 5e-324 (the smallest subnormal) and the most negative finite
// double.
TEST(JsonSerializeTest, OutputParsesBackToTheSameValue) {
    const char* docs[] = {
        R"({"a":[1,2.5,"x\ny",null,true,{"b":-0.001}],"c":"\u00e9\/"})",
        R"([1e+300,5e-324,-1.7976931348623157e+308,123456.789])",
    };
    for (const char* d : docs) {
        SCOPED_TRACE(d);
        const auto v = parseJson(d);
        EXPECT_EQ(parseJson(serializeJson(v)), v);
        EXPECT_EQ(parseJson(serializeJson(v, {.escapeSlash = true, .sortedKeys = true, .prettyPrinted = true})), v);
    }
}

// Compares doubles by bit pattern, so 0.0 and -0.0 differ and a one-bit rounding change is
// visible, unlike with ==.
std::uint64_t bitsOf(double d) {
    return std::bit_cast<std::uint64_t>(d);
}

TEST(JsonNumberTest, EveryFiniteDoubleReadsBackBitForBit) {
    // Random bit patterns cover every exponent and the subnormals evenly; the edges are there by name.
    std::mt19937_64 random(20260513);
    std::vector<double> values{0.0,
                               -0.0,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               -std::numeric_limits<double>::max(),
                               1747979714.9479861,
                               0.1,
                               1e16,
                               9007199254740993.0,
                               0x1p63,
                               -0x1p63,
                               0x1p64};
    // Each random 64-bit value is reinterpreted as a double; NaN and infinity patterns are
    // dropped, so the loop keeps drawing until 100000 finite values are collected.
    while (values.size() < 100'000) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d))
            values.push_back(d);
    }
    // Present-day timestamps with fractions, as connection records hold them.
    for (int i = 0; i < 20'000; ++i)
        values.push_back(1.7e9 + static_cast<double>(random() % 100'000'000) +
                         std::ldexp(static_cast<double>(random() >> 11), -53));
    // The timestamps added just above are 1.7e9, plus a whole offset below 1e8, plus a fraction in
    // [0, 1) made from 53 random bits times 2^-53. That puts digits right at the edge of double
    // precision for that magnitude.
    boost::json::array array;
    for (double d : values)
        array.emplace_back(d);
    // One serialize of the whole array and one parse; a whole-valued double may come back as an
    // integer, so values are read with as<double>.
    const auto parsed = parseJson(serializeJson(array));
    const platform::JsonArrayReader reader(parsed);
    ASSERT_EQ(reader.size(), values.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double back = reader[i].as<double>();
        // changed counts every mismatch, but only the first five add failures, which keeps output
        // short when many values break.
        if (bitsOf(back) != bitsOf(values[i]) && ++changed <= 5)
            ADD_FAILURE() << std::hexfloat << values[i] << " read back as " << back << " from "
                          << serializeJson(boost::json::value(values[i]));
    }
    EXPECT_EQ(changed, 0u);
}

// The stored kind follows the exact value of the literal, not its spelling. "5.0", "5e2" and
// "0.5e1" are whole, so int64; "-922337203685477580.8e1" is exactly the int64 minimum.
// 9223372036854775808 is one past int64 and fits uint64, while 18446744073709551616 is one past
// uint64 and falls to double.
TEST(JsonNumberTest, NumbersAreJudgedFromTheirLiteral) {
    struct Case {
        const char* literal;
        const char* kind; // "int64", "uint64" or "double"
        double value;     // as a double
    };
    const std::vector<Case> cases{
        {"5", "int64", 5},
        {"5.0", "int64", 5},
        {"5e2", "int64", 500},
        {"0.5e1", "int64", 5},
        {"1E+3", "int64", 1000},
        {"0e-7", "int64", 0},
        {"-9223372036854775808", "int64", -0x1p63},
        {"-922337203685477580.8e1", "int64", -0x1p63},
        {"9223372036854775808", "uint64", 0x1p63},
        {"1.8446744073709551615e19", "uint64", 0x1p64},
        {"18446744073709551616", "double", 0x1p64},
        {"-9223372036854775809", "double", -0x1p63},
        {"-9223372036854776000", "double", -0x1p63},
        {"4503599627370497.5", "double", 4503599627370498.0},
        {"80.0000000000000001", "double", 80},
        {"1747979714.9479861", "double", 1747979714.9479861},
        {"2.5", "double", 2.5},
        {"1e400", "double", std::numeric_limits<double>::infinity()},
        {"-1e400", "double", -std::numeric_limits<double>::infinity()},
        {"1e-400", "double", 0.0},
        {"100000000000000000000000000000000000000e-400", "double", 0.0},
        {"0.00000000000000000000000000000000000001e400", "double", 1e362},
    };
    // Out-of-range literals become infinity or zero. The last two cases show that digits and
    // exponent are combined before the result is judged: 1e38 times 1e-400 underflows to 0, while
    // 1e-38 times 1e400 gives the finite 1e362.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.literal);
        const auto v = parseJson(c.literal);
        const char* kind = v.is_int64() ? "int64" : v.is_uint64() ? "uint64" : v.is_double() ? "double" : "other";
        EXPECT_STREQ(kind, c.kind);
        // Whatever the kind, the value read as double must match the expected one bit for bit.
        EXPECT_EQ(bitsOf(platform::JsonValueReader(v).as<double>()), bitsOf(c.value));
    }
    // A zero written with a minus keeps its sign, in any form.
    for (const char* negativeZero : {"-0", "-0.0", "-0e5", "[-0]"}) {
        SCOPED_TRACE(negativeZero);
        auto v = parseJson(negativeZero);
        // A bare number and an array element take the same checks; -0 must be stored as a double,
        // since an integer cannot carry the sign.
        const auto& number = v.is_array() ? v.as_array().at(0) : v;
        ASSERT_TRUE(number.is_double());
        EXPECT_TRUE(std::signbit(number.get_double()));
        EXPECT_EQ(serializeJson(number), "-0");
    }
}

// Parses, serializes, then does it again. After the first round trip both text and value must stay
// fixed, and every element must keep its double value even where its kind changed.
TEST(JsonNumberTest, ParsedDocumentsSerialiseToTextThatParsesToTheSameValue) {
    for (const char* doc : {R"({"a":[0.1,-0,5.0,1e300,18446744073709551615,-9223372036854775809,1e-320]})",
                            R"([4503599627370497.5,80.0000000000000001,1.7976931348623157e308])",
                            R"([45035996273709714.94737049,4503599627370459946744073709551615,1e-400])"}) {
        SCOPED_TRACE(doc);
        // A double that is whole (80 from 80.0000000000000001) is written as an integer and comes back as
        // one: the kind may change, the number may not; from then on neither the value nor its text changes.
        const auto v = parseJson(doc);
        const auto again = parseJson(serializeJson(v));
        const auto third = parseJson(serializeJson(again));
        EXPECT_EQ(third, again);
        EXPECT_EQ(serializeJson(third), serializeJson(again));
        const auto& first = v.is_object() ? v.at("a").as_array() : v.as_array();
        const auto& second = again.is_object() ? again.at("a").as_array() : again.as_array();
        ASSERT_EQ(first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            EXPECT_EQ(bitsOf(platform::JsonValueReader(first[i]).as<double>()),
                      bitsOf(platform::JsonValueReader(second[i]).as<double>()))
                << serializeJson(first[i]);
    }
}

// Numbers must keep a dot and no digit grouping even when the C locale uses a comma; the test
// skips when that locale is not in effect.
TEST(JsonSerializeTest, NumbersIgnoreTheProcessLocale) {
    textjson_testing::CommaLocale locale;
    if (!locale.cLocaleHasComma())
        GTEST_SKIP() << "de_DE.UTF-8 is not available (install the locales package)";
    EXPECT_EQ(serializeJson(boost::json::array{2.5, 1e-05, 1234567}), "[2.5,1e-05,1234567]");
}

TEST(JsonObjectBuilderTest, WritesMembersInOrderAndLeavesAbsentOptionalsOut) {
    const std::optional<std::string> absent;
    const std::optional<std::int64_t> present = 7;
    // The second add of "name" replaces the value but keeps the key in its first position, and
    // addOptional with an empty optional writes nothing, as the expected text shows.
    auto v = platform::JsonObjectBuilder()
                 .add("name", "cam")
                 .add("port", std::int64_t{8443})
                 .add("on", true)
                 .addOptional("comment", absent)
                 .addOptional("id", present)
                 .add("names", std::vector<std::string>{"a", "b"})
                 .addNull("gone")
                 .add("name", std::string("cam2"))
                 .buildValue();
    EXPECT_EQ(serializeJson(v), R"({"name":"cam2","port":8443,"on":true,"id":7,"names":["a","b"],"gone":null})");
}

} // namespace
