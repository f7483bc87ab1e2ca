#include "Platform/Json/JsonText.hpp"
#include "Platform/Json/JsonDecodeError.hpp"
#include "Platform/Json/JsonReader.hpp"
#include "Platform/Json/JsonWriter.hpp"

#include "TextTestLocale.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::JsonDecodeError;
using platform::JsonWriteOptions;
using platform::parseJson;
using platform::serializeJson;

TEST(JsonParseTest, MalformedTextThrowsDataCorruptedForTheWholeDocument) {
    const std::string cases[] = {
        "",    "   ",       "{",   "[1,]",     "{\"a\":1,}",     "// comment\n1", "nul", "tru",
        "1 2", "{\"a\" 1}", "'x'", "\"\xff\"", "\"unterminated", "[1] x",         "NaN", std::string(300, '['),
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        try {
            parseJson(text);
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

TEST(JsonSerializeTest, NonFiniteNumbersHaveNoJsonForm) {
    EXPECT_THROW(serializeJson(boost::json::value(std::numeric_limits<double>::quiet_NaN())), std::invalid_argument);
    EXPECT_THROW(serializeJson(boost::json::array{std::numeric_limits<double>::infinity()}), std::invalid_argument);
}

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

TEST(JsonSerializeTest, NumbersIgnoreTheProcessLocale) {
    textjson_testing::CommaLocale locale;
    if (!locale.cLocaleHasComma())
        GTEST_SKIP() << "de_DE.UTF-8 is not available (install the locales package)";
    EXPECT_EQ(serializeJson(boost::json::array{2.5, 1e-05, 1234567}), "[2.5,1e-05,1234567]");
}

TEST(JsonObjectBuilderTest, WritesMembersInOrderAndLeavesAbsentOptionalsOut) {
    const std::optional<std::string> absent;
    const std::optional<std::int64_t> present = 7;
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
